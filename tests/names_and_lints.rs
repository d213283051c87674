//! The names the rewrite generates never meet the user's, and the output sets no lint level that
//! a crate's `forbid` rejects: each case compiles under the attribute and behaves as written.

#![cfg(any(target_arch = "x86", target_arch = "x86_64"))]
#![deny(warnings)]

use unsafe_target_feature::unsafe_target_feature;

/// An item of the user's with the name of `answer`'s inner function.
fn _impl_answer() -> u32 {
    41
}

/// Calls the user's `_impl_answer`, not the inner function (which would recurse forever).
#[unsafe_target_feature("sse2")]
fn answer() -> u32 {
    _impl_answer() + 1
}

/// Parameters named like the generated inner function and wildcard bindings.
#[unsafe_target_feature("sse2")]
#[allow(clippy::used_underscore_binding)]
fn add(_impl_add: u32, _: u32, __arg_1__: u32, __arg_1_1__: u32) -> u32 {
    _impl_add + __arg_1__ * 10 + __arg_1_1__ * 100
}

pub struct S(u32);

#[allow(non_camel_case_types)]
pub struct __ImplGet__;

impl __ImplGet__ {
    fn value() -> u32 {
        7
    }
}

#[unsafe_target_feature("sse2")]
impl S {
    /// Names a type of the user's called like the local trait, and a lifetime like an elided one.
    fn get<'__elided_0>(&'__elided_0 self, _: &'__elided_0 u8) -> u32 {
        self.0 + __ImplGet__::value()
    }
}

/// Lint levels the output must not try to lower: `forbid` rejects any `allow` inside it.
#[forbid(
    unused,
    nonstandard_style,
    unused_imports,
    non_camel_case_types,
    drop_bounds
)]
mod forbidden {
    use std::fmt;
    use unsafe_target_feature::unsafe_target_feature;

    pub struct P(pub u8);

    #[unsafe_target_feature("sse2")]
    impl fmt::Debug for P {
        fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
            write!(f, "P({})", self.0)
        }
    }

    #[unsafe_target_feature("sse2")]
    impl Clone for P {
        fn clone(&self) -> Self {
            P(self.0)
        }
    }

    pub struct Guard<'a>(pub &'a mut u8);

    #[unsafe_target_feature("sse2")]
    impl Drop for Guard<'_> {
        fn drop(&mut self) {
            // A `Self::` path in the body, which would make `Drop` a bound of the local trait.
            *self.0 = Self::MARK;
        }
    }

    impl Guard<'_> {
        const MARK: u8 = 9;
    }

    #[unsafe_target_feature("sse2")]
    impl P {
        pub fn get_value(&self) -> u8 {
            self.0
        }
    }
}

#[test]
fn generated_names_do_not_capture_the_users() {
    if !is_x86_feature_detected!("sse2") {
        return;
    }
    assert_eq!(answer(), 42);
    assert_eq!(add(1, 2, 3, 4), 431);
    assert_eq!(S(1).get(&0), 8);
}

#[test]
fn forbidden_lints_meet_no_allow() {
    if !is_x86_feature_detected!("sse2") {
        return;
    }
    use forbidden::*;
    let p = P(3);
    assert_eq!(format!("{:?}", p.clone()), "P(3)");
    assert_eq!(p.get_value(), 3);
    let mut mark = 0;
    drop(Guard(&mut mark));
    assert_eq!(mark, 9);
}
