//! Forms of functions that Rust gives a meaning, each compiled twice, as written (`plain`) and
//! under the attribute (`rewritten`), and run: both must give the same results, and the crate is
//! compiled under `#![deny(warnings)]`, so an attribute placed where the compiler ignores or
//! rejects it, an `expect` left unfulfilled, or a lint that fires only in the rewrite fails the
//! build.
//!
//! The consumer crates of editions 2018 and 2024 (tests/consumers) compile and run a selection
//! of the same forms in their editions, `#[no_mangle]` and `#[unsafe(no_mangle)]` among them.
//!
//! Every form tried, where its attribute or part goes, and how the test proves it:
//!
//! | form | wrapper | inner function | proven by |
//! |---|---|---|---|
//! | `#[must_use]`, `#[must_use = ".."]` | yes | no | `#[expect(unused_must_use)]` at a call |
//! | `#[deprecated]`, `#[deprecated(note = "..")]` | yes | no | `#[expect(deprecated)]` at a call |
//! | `#[doc(hidden)]`, `#[doc(alias = "..")]` | yes | no | compiles under `deny(warnings)` |
//! | `#[cold]` | no | yes | compiles; same results |
//! | `#[inline(never)]` | no (stays `inline(always)`) | yes | compiles; same results |
//! | `#[track_caller]` | yes | yes | `Location::caller()` is the caller's line |
//! | `#[cfg_attr(target_os = "linux", link_section = "..")]` | yes | yes | compiles and runs from the section |
//! | `#[warn(..)]`, `#[forbid(..)]` | yes (covers the nested inner function) | no | compiles |
//! | `#[expect(unused_variables)]`, `#[expect(non_snake_case)]` on the function | yes | no | an unfulfilled `expect` fails the build |
//! | `#[test] #[should_panic(expected = "..")]`, `#[should_panic]` | yes | no | the test panics and passes |
//! | `#[test] #[ignore]` | yes | no | the test's body fails: it must not run |
//! | `#[cfg_attr(all(), must_use, cold, inline(always))]` | `cfg_attr(all(), must_use)` | `cfg_attr(all(), cold, inline)` | `#[expect(unused_must_use)]` at a call |
//! | `#[cfg_attr(any(), deprecated)]` | `cfg_attr(any(), deprecated)` | no | a call without `expect` compiles |
//! | `#[cfg_attr(all(), cfg_attr(all(), must_use))]` | as written | no | `#[expect(unused_must_use)]` |
//! | a pattern and attributes that a macro substitutes (`$p:pat`, `#[$m:meta]`) | as above | as above | same results; `#[expect(unused_must_use)]` |
//! | `(a, b): (u8, u8)`, `Point { x, y }: Point`, `[d]: [u8; 1]`, `&x: &u32`, `S(inner): S`, `(mut m, _): (u8, u8)` | `__arg_N__: Type` | the pattern | same results |
//! | `#[cfg(any())] z: u8`, `#[cfg(all())] z: u8` | the parameter with its `cfg` | as written | the call's arity |
//! | `#[cfg_attr(any(), cfg(any()))] z: u8` | as written | as written | the call's arity |
//! | `#[allow(unused_variables)] w: u8`, `#[expect(unused_variables)] w: u8` | `allow` | as written | an unfulfilled `expect` fails the build |
//! | `#[allow(non_snake_case)] W: u8` | yes | as written | compiles under `deny(warnings)` |
//! | `extern "C" fn` | keeps the ABI | plain `unsafe fn` | called through an `extern "C" fn` pointer |
//! | `#[unsafe(no_mangle)] extern "C" fn` | keeps the attribute, no `inline(always)` | plain `unsafe fn` | called through its symbol |
//! | `const fn` (free) | `const fn` | `const unsafe fn` | evaluated in a `const` |
//! | `async fn` (free and method) | `async fn`, awaits the inner future | `async unsafe fn` | polled to its value |
//! | `self: Box<Self>`, `self: Rc<Self>`, `self: Pin<&mut Self>`, `self: &Self`, `mut self: Box<Self>` | as written | as written, also in the local trait | same results |
//! | `&'a self` with a method lifetime that its bounds name (`F: FnMut(&'a K)`) | as written | `K: 'a` added to its where clause and the local trait's | same results |
//! | the forms above on a method of an inherent impl returning `impl Trait` (`track_caller`, `async`, `expect`, `cfg_attr(.., expect(..), cold)`, `must_use`, a pattern, parameter attributes) | as above; an `expect` as `allow` | beside the wrapper in the impl, with the lint levels | same results; `Location::caller()`; an unfulfilled `expect` fails the build |
//! | a pattern beside a parameter named `__arg_0__` or `__arg_1__` | a generated name that differs | the pattern | same results |
//! | `const fn` method | refused: a local trait cannot declare a `const fn` | | tests/ui/signature_rejections.rs |
//! | `#[cfg_attr(.., test)]` | refused: the test's feature check cannot be conditional | | tests/ui/attribute_rejections.rs |
//! | C-variadic `...` | refused: only an `unsafe extern "C" fn` may have one, which gains the attribute | | tests/ui/signature_rejections.rs |

#![cfg(any(target_arch = "x86", target_arch = "x86_64"))]
#![deny(warnings)]
#![allow(
    clippy::unused_async,
    clippy::boxed_local,
    clippy::needless_arbitrary_self_type
)]

#[macro_use]
mod common;

/// Evaluates the expression with the `plain` items in scope and with the `rewritten` ones, and
/// compares the two values.
macro_rules! both {
    ($($call:tt)*) => {{
        let p = { use plain::*; $($call)* };
        let r = { use rewritten::*; $($call)* };
        assert_eq!(p, r, "{}", stringify!($($call)*));
    }};
}

twice!(attributes {
    use std::panic::Location;

    #[must_use]
    pub fn must_use(x: u32) -> u32 {
        x + 1
    }

    #[must_use = "the sum is the point"]
    pub fn must_use_with_reason(x: u32) -> u32 {
        x + 2
    }

    #[deprecated]
    pub fn deprecated(x: u32) -> u32 {
        x + 3
    }

    #[deprecated(note = "use something else")]
    pub fn deprecated_with_note(x: u32) -> u32 {
        x + 4
    }

    #[doc(hidden)]
    #[doc(alias = "hidden_alias")]
    /// Documented and hidden.
    pub fn hidden(x: u32) -> u32 {
        x + 5
    }

    #[cold]
    pub fn cold(x: u32) -> u32 {
        x + 6
    }

    #[inline(never)]
    pub fn never_inlined(x: u32) -> u32 {
        x + 7
    }

    #[cfg_attr(target_os = "linux", link_section = ".text.unsafe_target_feature_forms")]
    pub fn in_section(x: u32) -> u32 {
        x + 15
    }

    #[track_caller]
    pub fn caller_line() -> u32 {
        Location::caller().line()
    }

    #[warn(clippy::all)]
    #[forbid(unused_mut)]
    pub fn lint_levels(x: u32) -> u32 {
        x + 8
    }

    #[expect(unused_variables)]
    pub fn expects_unused(x: u32) -> u32 {
        9
    }

    #[expect(non_snake_case)]
    pub fn expects_name(X: u32) -> u32 {
        X + 10
    }

    pub fn inner_expect(x: u32) -> u32 {
        #![expect(unused_variables)]
        11
    }

    #[cfg_attr(all(), must_use, cold, inline(always))]
    pub fn conditional(x: u32) -> u32 {
        x + 12
    }

    #[cfg_attr(any(), deprecated)]
    pub fn conditional_off(x: u32) -> u32 {
        x + 13
    }

    #[cfg_attr(all(), cfg_attr(all(), must_use))]
    pub fn nested_conditional(x: u32) -> u32 {
        x + 14
    }
});

#[test]
fn attributes_keep_their_meaning() {
    use attributes::{plain, rewritten};
    both!(must_use(1));
    both!(must_use_with_reason(1));
    both!(hidden(1));
    both!(cold(1));
    both!(never_inlined(1));
    both!(in_section(1));
    both!(lint_levels(1));
    both!(expects_unused(1));
    both!(expects_name(1));
    both!(inner_expect(1));
    both!(conditional(1));
    both!(conditional_off(1));
    both!(nested_conditional(1));
    #[expect(deprecated)]
    {
        both!(deprecated(1));
        both!(deprecated_with_note(1));
    }
    // `must_use` reaches the wrapper, directly and through `cfg_attr`: an unused result warns.
    #[expect(unused_must_use)]
    {
        rewritten::must_use(1);
    }
    #[expect(unused_must_use)]
    {
        rewritten::must_use_with_reason(1);
    }
    #[expect(unused_must_use)]
    {
        rewritten::conditional(1);
    }
    #[expect(unused_must_use)]
    {
        rewritten::nested_conditional(1);
    }
    // And `deprecated` too.
    #[expect(deprecated)]
    {
        let _ = rewritten::deprecated(1);
    }
    // `track_caller` on both halves: the location is the caller's, through the wrapper.
    let (line, p, r) = (line!(), plain::caller_line(), rewritten::caller_line());
    assert_eq!((p, r), (line, line));
}

// Test attributes: the wrapper is the test.
#[::unsafe_target_feature::unsafe_target_feature("sse2")]
mod test_attributes {
    #[test]
    #[should_panic(expected = "boom")]
    fn panics_as_expected() {
        panic!("a boom as expected");
    }

    #[test]
    #[should_panic]
    fn panics() {
        panic!("any message");
    }

    #[test]
    #[ignore = "its body fails: it must not run unless asked for"]
    fn ignored() {
        panic!("an ignored test ran");
    }
}

twice!(patterns {
    pub struct Point {
        pub x: u8,
        pub y: u8,
    }
    pub struct S(pub u8);

    pub fn tuple((a, b): (u8, u8)) -> u8 {
        a * 2 + b
    }

    pub fn structure(Point { x, y }: Point, [d]: [u8; 1]) -> u8 {
        x * 3 + y + d
    }

    pub fn reference(&x: &u32, S(inner): S) -> u32 {
        x + u32::from(inner)
    }

    pub fn mutable((mut m, _): (u8, u8), _: u8) -> u8 {
        m += 1;
        m
    }

    pub fn cfg_parameters(a: u8, #[cfg(any())] z: u8, #[cfg(all())] y: u8) -> u8 {
        a + y
    }

    pub fn cfg_attr_parameter(a: u8, #[cfg_attr(any(), cfg(any()))] z: u8) -> u8 {
        a + z
    }

    pub fn lint_parameters(
        #[allow(unused_variables)] w: u8,
        #[expect(unused_variables)] v: u8,
        #[allow(non_snake_case)] W: u8,
    ) -> u8 {
        W
    }
});

#[test]
fn patterns_and_parameter_attributes() {
    use patterns::{plain, rewritten};
    both!(tuple((1, 2)));
    both!(structure(Point { x: 1, y: 2 }, [3]));
    both!(reference(&4, S(5)));
    both!(mutable((6, 7), 8));
    both!(cfg_parameters(1, 2));
    both!(cfg_attr_parameter(1, 2));
    both!(lint_parameters(1, 2, 3));
    assert_eq!(rewritten::tuple((1, 2)), 4);
}

/// Patterns and attributes that a macro substitutes arrive in invisible groups.
macro_rules! fragments {
    ($p:pat, $body:expr, $m:meta, $c:meta) => {
        twice!(fragments {
            #[$m]
            pub fn substituted($p: (u32, u32), #[$c] extra: u32) -> u32 {
                $body + extra
            }
        });
    };
}

fragments!(
    (c, d),
    c * 2 + d,
    cfg_attr(all(), must_use, cold),
    allow(unused)
);

#[test]
fn substituted_patterns_and_attributes() {
    use fragments::{plain, rewritten};
    both!(substituted((1, 2), 3));
    #[expect(unused_must_use)]
    {
        rewritten::substituted((1, 2), 3);
    }
}

twice!(qualifiers {
    pub extern "C" fn c_abi(x: u32) -> u32 {
        x * 3
    }

    pub const fn constant(x: u32) -> u32 {
        x * 5
    }

    pub const VALUE: u32 = constant(7);

    pub async fn asynchronous(x: u32) -> u32 {
        let y = async { x * 11 }.await;
        y + 1
    }

    pub struct Counter(pub u32);

    impl Counter {
        pub async fn add(&self, x: u32) -> u32 {
            self.0 + x
        }
    }
});

/// The exported function, once: a second copy would define the symbol twice.
#[::unsafe_target_feature::unsafe_target_feature("sse2")]
#[unsafe(no_mangle)]
pub extern "C" fn unsafe_target_feature_forms_exported(x: u32) -> u32 {
    x + 100
}

extern "C" {
    #[link_name = "unsafe_target_feature_forms_exported"]
    fn exported_by_symbol(x: u32) -> u32;
}

/// Polls a future that never waits to its value.
fn ready<F: std::future::Future>(f: F) -> F::Output {
    use std::task::{Context, Poll, RawWaker, RawWakerVTable, Waker};
    fn raw() -> RawWaker {
        fn clone(_: *const ()) -> RawWaker {
            raw()
        }
        fn noop(_: *const ()) {}
        static VTABLE: RawWakerVTable = RawWakerVTable::new(clone, noop, noop, noop);
        RawWaker::new(std::ptr::null(), &VTABLE)
    }
    // SAFETY: the waker's functions do nothing and never read the null data pointer.
    let waker = unsafe { Waker::from_raw(raw()) };
    let mut f = std::pin::pin!(f);
    match f.as_mut().poll(&mut Context::from_waker(&waker)) {
        Poll::Ready(value) => value,
        Poll::Pending => panic!("the future waits"),
    }
}

#[test]
fn qualifiers_keep_their_meaning() {
    use qualifiers::{plain, rewritten};
    let p: extern "C" fn(u32) -> u32 = plain::c_abi;
    let r: extern "C" fn(u32) -> u32 = rewritten::c_abi;
    assert_eq!(p(2), r(2));
    const REWRITTEN: u32 = rewritten::constant(3);
    assert_eq!((plain::VALUE, REWRITTEN), (rewritten::VALUE, 15));
    assert_eq!(
        ready(plain::asynchronous(2)),
        ready(rewritten::asynchronous(2))
    );
    assert_eq!(
        ready(plain::Counter(1).add(2)),
        ready(rewritten::Counter(1).add(2))
    );
    // SAFETY: the symbol is the exported wrapper above, compiled for SSE2, which every x86_64 CPU
    // has; on x86 the test build enables it (`-C target-feature` or the target's baseline).
    if cfg!(target_feature = "sse2") {
        assert_eq!(unsafe { exported_by_symbol(1) }, 101);
        assert_eq!(unsafe_target_feature_forms_exported(1), 101);
    }
}

twice!(receivers {
    use std::pin::Pin;
    use std::rc::Rc;

    pub struct V(pub u32);

    impl V {
        pub fn boxed(self: Box<Self>, x: u32) -> u32 {
            self.0 + x
        }
        pub fn boxed_mut(mut self: Box<Self>) -> u32 {
            self.0 += 1;
            self.0
        }
        pub fn counted(self: Rc<Self>) -> u32 {
            self.0 * 2 + Rc::strong_count(&self) as u32
        }
        pub fn pinned(self: Pin<&mut Self>) -> u32 {
            let this = self.get_mut();
            this.0 += 3;
            this.0
        }
        pub fn by_ref(self: &Self) -> u32 {
            self.0 * 5
        }
        #[must_use]
        #[track_caller]
        pub fn caller_line(&self) -> u32 {
            std::panic::Location::caller().line()
        }
    }

    pub struct Map<K, V>(pub Vec<(K, V)>);

    impl<K, V> Map<K, V> {
        /// `&'a self` proves `K: 'a` for the bound, which the local trait states.
        pub fn count_by<'a, F>(&'a self, mut f: F) -> usize
        where
            F: FnMut(&'a K, &'a V) -> bool,
        {
            self.0.iter().filter(|(k, v)| f(k, v)).count()
        }
    }

    pub trait Shape {
        fn area(self: Box<Self>) -> u32;
    }

    impl Shape for V {
        fn area(self: Box<Self>) -> u32 {
            self.0 * self.0
        }
    }
});

#[test]
fn typed_receivers() {
    use receivers::{plain, rewritten};
    both!(Box::new(V(1)).boxed(2));
    both!(Box::new(V(1)).boxed_mut());
    both!(std::rc::Rc::new(V(3)).counted());
    both!({
        let mut v = V(4);
        std::pin::Pin::new(&mut v).pinned()
    });
    both!(V(6).by_ref());
    both!(Box::new(V(7)).area());
    both!({
        let shape: Box<dyn Shape> = Box::new(V(8));
        shape.area()
    });
    both!(Map(vec![(1u8, 2u8), (3, 4)]).count_by(|k, v| k + v > 3));
    // `track_caller` and `must_use` on a method: through the local trait's impl too.
    let (v, line) = (plain::V(1), line!());
    assert_eq!(v.caller_line(), line + 1);
    let (v, line) = (rewritten::V(1), line!());
    assert_eq!(v.caller_line(), line + 1);
    #[expect(unused_must_use)]
    {
        rewritten::V(1).caller_line();
    }
}

// The forms in the other shapes: a method of an inherent impl returning `impl Trait` (its inner
// function stands beside it in the impl), a pattern beside a parameter named like the generated
// name, and parameter attributes on a method's parameters.
twice!(shapes {
    pub struct Q(pub u32);

    impl Q {
        #[track_caller]
        pub fn caller_line(&self) -> impl Fn() -> u32 {
            let line = std::panic::Location::caller().line();
            move || line
        }

        pub async fn later(&self, x: u32) -> impl Iterator<Item = u32> {
            std::iter::once(self.0 + x)
        }

        #[expect(unused_variables)]
        pub fn unused(&self, x: u32) -> impl Into<u32> {
            self.0
        }

        #[cfg_attr(all(), expect(unused_variables), cold)]
        pub fn conditionally_unused(&self, x: u32) -> impl Into<u32> {
            self.0 + 1
        }

        #[must_use]
        pub fn destructured(&self, (a, b): (u32, u32), __arg_1__: u32) -> impl Into<u32> {
            self.0 + a * 2 + b + __arg_1__ * 10
        }

        pub fn attributed(
            &self,
            #[cfg(any())] z: u32,
            #[allow(non_snake_case)] Y: u32,
            #[expect(unused_variables)] unused: u32,
        ) -> u32 {
            self.0 + Y
        }
    }

    pub fn collides((a, b): (u8, u8), __arg_0__: u8) -> u8 {
        a + b * 2 + __arg_0__ * 4
    }
});

#[test]
fn forms_in_every_shape() {
    use shapes::{plain, rewritten};
    both!(ready(Q(1).later(2)).sum::<u32>());
    both!(Q(1).unused(2).into());
    both!(Q(1).conditionally_unused(2).into());
    both!(Q(3).destructured((1, 2), 4).into());
    both!(Q(3).attributed(4, 5));
    both!(collides((1, 2), 3));
    let (q, line) = (rewritten::Q(1), line!());
    assert_eq!(q.caller_line()(), line + 1);
    let (q, line) = (plain::Q(1), line!());
    assert_eq!(q.caller_line()(), line + 1);
    #[expect(unused_must_use)]
    {
        rewritten::Q(1).destructured((1, 2), 3);
    }
}
