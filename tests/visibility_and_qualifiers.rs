//! Every visibility and qualifier form through the compiler, each beside the same items written
//! without the attributes.
//!
//! Visibility: each form (none, `pub(self)`, `pub(in self)`, `pub(super)`, `pub(in super)`,
//! `pub(in crate::outer)`, `pub(in super::super)`, `pub(crate)`, `pub`), written out and as a
//! `$vis` fragment of `macro_rules!`, stands on a free function, a method, an annotated module and
//! a specialized one (`items`: one attribute per item), and on a free function, a method and a
//! nested module inside an annotated module (`whole`). A probe in the declaring module and in each
//! of its four enclosing scopes calls every item: it finds the item where the item is visible and
//! a stand-in where it is not (a glob import brings in only what is visible from the importing
//! module; method lookup passes over a method that is not visible and finds a trait's). So a
//! dropped, narrowed or widened visibility changes a probe's answer, or fails to compile. (`pub`
//! and `pub(crate)` differ only to another crate, which these probes are not.)
//!
//! Qualifiers: `unsafe`, `async unsafe`, `unsafe extern "C"` and `const unsafe` functions, which
//! the attribute accepts and gives `#[target_feature]`, as free functions, methods and module
//! items; each is called (awaited, called through an `extern "C"` pointer, evaluated in a
//! constant) and compared with the same function carrying `#[target_feature]` by hand. Their
//! bodies call AVX2 intrinsics without an `unsafe` block, which compiles only where the function
//! has the feature.

#![cfg(any(target_arch = "x86", target_arch = "x86_64"))]
#![deny(warnings, unsafe_op_in_unsafe_fn)]
#![allow(clippy::needless_pub_self)]

/// What a probe finds where an item is not visible.
pub const HIDDEN: u32 = u32::MAX;

/// The stand-ins that a probe finds where an item is not visible.
pub mod fallback {
    use super::HIDDEN;

    pub fn free(_: u32) -> u32 {
        HIDDEN
    }
    pub mod nested {
        pub fn item(_: u32) -> u32 {
            super::HIDDEN
        }
    }
    pub mod copied_sse2 {
        pub fn item(_: u32) -> u32 {
            super::HIDDEN
        }
    }
}

/// Found by method lookup where the inherent `method` is not visible.
pub trait HiddenMethod {
    fn method(&self, _: u32) -> u32 {
        HIDDEN
    }
}
impl<T> HiddenMethod for T {}

/// One visibility form's items: `items` with the attributes given, `whole` inside a module with
/// the first of them. Bodies differ per item, so that a probe tells them apart.
macro_rules! forms {
    ([$($attr:tt)*], [$($specialize:tt)*], $copied:ident, [$($v:tt)*]) => {
        pub mod items {
            $($attr)*
            $($v)* fn free(x: u32) -> u32 {
                x * 2 + 1
            }

            pub struct Unit;

            $($attr)*
            impl Unit {
                #[allow(dead_code)]
                $($v)* fn method(&self, x: u32) -> u32 {
                    x * 3 + 1
                }
            }

            $($attr)*
            #[allow(dead_code)]
            $($v)* mod nested {
                pub fn item(x: u32) -> u32 {
                    x * 5 + 1
                }
            }

            $($specialize)*
            #[allow(dead_code)]
            $($v)* mod $copied {
                pub fn item(x: u32) -> u32 {
                    x * 7 + 1
                }
            }

            pub fn probe() -> [u32; 7] {
                let [a, b, c, d] = probe_items!(self);
                [a, b, c, d, 0, 0, 0]
            }
        }

        $($attr)*
        pub mod whole {
            #[allow(dead_code)]
            $($v)* fn free(x: u32) -> u32 {
                x * 11 + 1
            }

            pub struct Unit;

            impl Unit {
                #[allow(dead_code)]
                $($v)* fn method(&self, x: u32) -> u32 {
                    x * 13 + 1
                }
            }

            #[allow(dead_code)]
            $($v)* mod nested {
                pub fn item(x: u32) -> u32 {
                    x * 17 + 1
                }
            }

            pub fn probe() -> [u32; 7] {
                let [a, b, c] = probe_whole!(self);
                [0, 0, 0, 0, a, b, c]
            }
        }

        /// Both modules' items as seen from here.
        pub fn probe() -> [u32; 7] {
            probe_form!(self)
        }
    };
}

/// The same forms through a `$vis` fragment.
macro_rules! forms_vis {
    ($v:vis copied $copied:ident, [$($attr:tt)*], [$($specialize:tt)*]) => {
        forms!([$($attr)*], [$($specialize)*], $copied, [$v]);
    };
}

/// `free`, `Unit::method`, `nested::item` and `copied_sse2::item` of an `items` module as seen
/// from here, `HIDDEN` for each that is not visible.
macro_rules! probe_items {
    ($($path:ident)::+) => {{
        #[allow(unused_imports)]
        use crate::HiddenMethod as _;
        #[allow(unused_imports)]
        use crate::fallback::*;
        {
            #[allow(unused_imports)]
            use $($path)::+::*;
            [
                free(1),
                $($path)::+::Unit.method(1),
                nested::item(1),
                copied_sse2::item(1),
            ]
        }
    }};
}

/// `free`, `Unit::method` and `nested::item` of a `whole` module as seen from here.
macro_rules! probe_whole {
    ($($path:ident)::+) => {{
        #[allow(unused_imports)]
        use crate::HiddenMethod as _;
        #[allow(unused_imports)]
        use crate::fallback::*;
        {
            #[allow(unused_imports)]
            use $($path)::+::*;
            [free(1), $($path)::+::Unit.method(1), nested::item(1)]
        }
    }};
}

/// Both modules of the form module at `$path`, as seen from here.
macro_rules! probe_form {
    ($($path:ident)::+) => {{
        let [a, b, c, d] = probe_items!($($path)::+::items);
        let [e, f, g] = probe_whole!($($path)::+::whole);
        [a, b, c, d, e, f, g]
    }};
}

/// Every form, in `outer::middle`: annotated and written out (`$w`), annotated through `$vis`
/// (`$v`), and without the attributes (`$plain`, where the specialized copy is written by hand).
/// Each enclosing scope gets a `probe` of every form module.
macro_rules! every_form {
    ($($w:ident $v:ident $plain:ident: [$($vis:tt)*];)*) => {
        pub mod outer {
            pub mod middle {
                $(
                    pub mod $w {
                        forms!(
                            [#[::unsafe_target_feature::unsafe_target_feature("sse2")]],
                            [#[::unsafe_target_feature::unsafe_target_feature_specialize("sse2")]],
                            copied,
                            [$($vis)*]
                        );
                    }
                    pub mod $v {
                        forms_vis!(
                            $($vis)* copied copied,
                            [#[::unsafe_target_feature::unsafe_target_feature("sse2")]],
                            [#[::unsafe_target_feature::unsafe_target_feature_specialize("sse2")]]
                        );
                    }
                    pub mod $plain {
                        forms!([], [], copied_sse2, [$($vis)*]);
                    }
                )*

                pub fn probe() -> Vec<(&'static str, [u32; 7])> {
                    vec![$(
                        (stringify!($w), probe_form!(self::$w)),
                        (stringify!($v), probe_form!(self::$v)),
                        (stringify!($plain), probe_form!(self::$plain)),
                    )*]
                }

                /// Each form module's own probe, and the probes inside its two modules.
                pub fn probe_inside() -> Vec<(&'static str, [u32; 7], [u32; 7])> {
                    vec![$(
                        (stringify!($w), $w::probe(), crate::merge($w::items::probe(), $w::whole::probe())),
                        (stringify!($v), $v::probe(), crate::merge($v::items::probe(), $v::whole::probe())),
                        (
                            stringify!($plain),
                            $plain::probe(),
                            crate::merge($plain::items::probe(), $plain::whole::probe()),
                        ),
                    )*]
                }
            }

            pub fn probe() -> Vec<(&'static str, [u32; 7])> {
                vec![$(
                    (stringify!($w), probe_form!(self::middle::$w)),
                    (stringify!($v), probe_form!(self::middle::$v)),
                    (stringify!($plain), probe_form!(self::middle::$plain)),
                )*]
            }
        }

        fn probe_root() -> Vec<(&'static str, [u32; 7])> {
            vec![$(
                (stringify!($w), probe_form!(self::outer::middle::$w)),
                (stringify!($v), probe_form!(self::outer::middle::$v)),
                (stringify!($plain), probe_form!(self::outer::middle::$plain)),
            )*]
        }
    };
}

/// The `items` half of one probe and the `whole` half of the other.
fn merge(items: [u32; 7], whole: [u32; 7]) -> [u32; 7] {
    let mut out = items;
    out[4..].copy_from_slice(&whole[4..]);
    out
}

every_form! {
    w_private v_private plain_private: [];
    w_self v_self plain_self: [pub(self)];
    w_in_self v_in_self plain_in_self: [pub(in self)];
    w_super v_super plain_super: [pub(super)];
    w_in_super v_in_super plain_in_super: [pub(in super)];
    w_in_super_super v_in_super_super plain_in_super_super: [pub(in super::super)];
    w_in_outer v_in_outer plain_in_outer: [pub(in crate::outer)];
    w_crate v_crate plain_crate: [pub(crate)];
    w_pub v_pub plain_pub: [pub];
}

/// How far up each form reaches from the module that declares the item: 1 is that module only,
/// 2 its parent (the form module), 3 `middle`, 4 `outer`, 5 the crate root.
const REACH: [(&str, usize); 9] = [
    ("private", 1),
    ("self", 1),
    ("in_self", 1),
    ("super", 2),
    ("in_super", 2),
    ("in_super_super", 3),
    ("in_outer", 4),
    ("crate", 5),
    ("pub", 5),
];

/// What each item returns for 1 where it is visible: `items` then `whole`.
const VALUES: [u32; 7] = [3, 4, 6, 8, 12, 14, 18];

#[test]
fn every_visibility_form_reaches_as_far_as_written_by_hand() {
    // Scope by scope: the declaring modules, the form module, `middle`, `outer`, the root.
    let inside = outer::middle::probe_inside();
    let scopes: [Vec<(&str, [u32; 7])>; 5] = [
        inside.iter().map(|&(name, _, own)| (name, own)).collect(),
        inside.iter().map(|&(name, form, _)| (name, form)).collect(),
        outer::middle::probe(),
        outer::probe(),
        probe_root(),
    ];
    for (form, reach) in REACH {
        for (level, scope) in scopes.iter().enumerate() {
            let found = |prefix: &str| {
                let name = format!("{prefix}_{form}");
                scope
                    .iter()
                    .find(|(n, _)| *n == name)
                    .unwrap_or_else(|| panic!("no module {name}"))
                    .1
            };
            let expected = if level < reach { VALUES } else { [HIDDEN; 7] };
            let plain = found("plain");
            assert_eq!(
                plain,
                expected,
                "{form} by hand, seen from level {}",
                level + 1
            );
            assert_eq!(
                found("w"),
                plain,
                "{form} written out, seen from level {}",
                level + 1
            );
            assert_eq!(
                found("v"),
                plain,
                "{form} as $vis, seen from level {}",
                level + 1
            );
        }
    }
}

/// `$x + $n` in the lanes of an AVX2 vector. The intrinsics are safe to call only where AVX2 is
/// enabled, and `unsafe_op_in_unsafe_fn` is denied: a function whose body adds so compiles only
/// with `#[target_feature(enable = "avx2")]`.
macro_rules! avx2_add {
    ($x:expr, $n:expr) => {{
        use ::std::arch::x86_64::*;
        _mm256_cvtsi256_si32(_mm256_add_epi32(
            _mm256_set1_epi32($x as i32),
            _mm256_set1_epi32($n),
        )) as u32
    }};
}

/// The `unsafe` functions of every qualifier form, as free functions, methods and module items.
/// `$attr` goes on each free function and impl block and on the module; `$by_hand` on each
/// function itself. The ones that can add with AVX2 do.
macro_rules! qualified {
    ($name:ident, [$($attr:tt)*], [$($by_hand:tt)*]) => {
        // Each function's safety condition: the CPU has AVX2.
        #[allow(clippy::missing_safety_doc)]
        pub mod $name {
            $($attr)*
            $($by_hand)*
            pub unsafe fn plain(x: u32) -> u32 {
                avx2_add!(x, 1)
            }
            $($attr)*
            $($by_hand)*
            pub(crate) async unsafe fn asynchronous(x: u32) -> u32 {
                avx2_add!(x, 2)
            }
            $($attr)*
            $($by_hand)*
            pub unsafe extern "C" fn foreign(x: u32) -> u32 {
                avx2_add!(x, 3)
            }
            $($attr)*
            $($by_hand)*
            pub const unsafe fn constant(x: u32) -> u32 {
                x + 4
            }

            pub struct Unit(pub u32);

            $($attr)*
            impl Unit {
                $($by_hand)*
                pub unsafe fn plain(&self, x: u32) -> u32 {
                    avx2_add!(self.0 + x, 10)
                }
                $($by_hand)*
                pub(crate) async unsafe fn asynchronous(&self, x: u32) -> u32 {
                    avx2_add!(self.0 + x, 20)
                }
                $($by_hand)*
                pub unsafe extern "C" fn foreign(&self, x: u32) -> u32 {
                    avx2_add!(self.0 + x, 30)
                }
                $($by_hand)*
                pub const unsafe fn constant(&self, x: u32) -> u32 {
                    self.0 + x + 40
                }
            }

            $($attr)*
            pub mod items {
                $($by_hand)*
                pub(in crate::$name) async unsafe fn asynchronous(x: u32) -> u32 {
                    avx2_add!(x, 200)
                }
                $($by_hand)*
                pub(super) unsafe extern "C" fn foreign(x: u32) -> u32 {
                    avx2_add!(x, 300)
                }
                $($by_hand)*
                pub const unsafe fn constant(x: u32) -> u32 {
                    x + 400
                }

                pub struct Unit;

                impl Unit {
                    $($by_hand)*
                    pub(crate) async unsafe fn asynchronous(x: u32) -> u32 {
                        avx2_add!(x, 2000)
                    }
                    $($by_hand)*
                    pub(in crate::$name) unsafe extern "C" fn foreign(x: u32) -> u32 {
                        avx2_add!(x, 3000)
                    }
                }
            }

            /// Every function's answer; the caller checks that the CPU has AVX2.
            pub unsafe fn answers() -> Vec<u32> {
                // Evaluated by the compiler: a constant of a `const unsafe fn`.
                const CONSTANT: u32 = unsafe { constant(1) };
                const METHOD: u32 = unsafe { Unit(1).constant(1) };
                const ITEM: u32 = unsafe { items::constant(1) };
                // Called through pointers of exactly these types.
                let foreign_fn: unsafe extern "C" fn(u32) -> u32 = foreign;
                let method_fn: unsafe extern "C" fn(&Unit, u32) -> u32 = Unit::foreign;
                let item_fn: unsafe extern "C" fn(u32) -> u32 = items::foreign;
                let item_method_fn: unsafe extern "C" fn(u32) -> u32 = items::Unit::foreign;
                let plain_fn: unsafe fn(u32) -> u32 = plain;
                let unit = Unit(1);
                // SAFETY: the caller checks that the CPU has AVX2.
                unsafe {
                    vec![
                        plain_fn(1),
                        crate::block_on(asynchronous(1)),
                        foreign_fn(1),
                        CONSTANT,
                        constant(1),
                        unit.plain(1),
                        crate::block_on(unit.asynchronous(1)),
                        method_fn(&unit, 1),
                        METHOD,
                        crate::block_on(items::asynchronous(1)),
                        item_fn(1),
                        ITEM,
                        crate::block_on(items::Unit::asynchronous(1)),
                        item_method_fn(1),
                    ]
                }
            }
        }
    };
}

#[cfg(target_arch = "x86_64")]
qualified!(
    annotated,
    [#[::unsafe_target_feature::unsafe_target_feature("avx2")]],
    []
);
#[cfg(target_arch = "x86_64")]
qualified!(by_hand, [], [#[target_feature(enable = "avx2")]]);

/// Runs a future that never waits to its end.
fn block_on<F: std::future::Future>(future: F) -> F::Output {
    use std::task::{Context, Poll, RawWaker, RawWakerVTable, Waker};
    fn clone(_: *const ()) -> RawWaker {
        RawWaker::new(std::ptr::null(), &VTABLE)
    }
    fn noop(_: *const ()) {}
    static VTABLE: RawWakerVTable = RawWakerVTable::new(clone, noop, noop, noop);
    // SAFETY: the waker's functions ignore its null data pointer.
    let waker = unsafe { Waker::from_raw(RawWaker::new(std::ptr::null(), &VTABLE)) };
    let mut future = Box::pin(future);
    match future.as_mut().poll(&mut Context::from_waker(&waker)) {
        Poll::Ready(output) => output,
        Poll::Pending => panic!("the future waited"),
    }
}

#[cfg(target_arch = "x86_64")]
#[test]
fn unsafe_functions_of_every_qualifier_form_work_as_written_by_hand() {
    let expected = vec![2, 3, 4, 5, 5, 12, 22, 32, 42, 201, 301, 401, 2001, 3001];
    if !is_x86_feature_detected!("avx2") {
        eprintln!("this CPU lacks AVX2: the functions were compiled, not called");
        return;
    }
    // SAFETY: the CPU has AVX2.
    unsafe {
        assert_eq!(by_hand::answers(), expected);
        assert_eq!(annotated::answers(), expected);
    }
}
