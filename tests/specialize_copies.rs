//! Which items each copy of a `#[unsafe_target_feature_specialize]` module holds, proven by the
//! compiler and at run time rather than by the text of the expansion. A copy that holds an item
//! it must not hold fails to compile (two definitions of one name, or a glob import that makes a
//! probed name ambiguous) or makes a probe below report it; a copy that lacks an item it must hold
//! fails to compile where the test names the item, or makes a probe report "absent". Derives,
//! `cfg`, `cfg_attr` and docs on marked items are used, so a lost one fails the build
//! (`missing_docs` is denied).
//!
//! Items are probed with two techniques. A value, type or module name is looked up in a block
//! that glob-imports the copy, inside one that glob-imports the stand-ins of `absent`: the inner
//! block finds the copy's item if it has one, else the outer block finds the stand-in. A trait impl is probed by autoref specialization: a method found on `&Probe<T>`
//! needs `T: Trait`, the fallback one found on `&&Probe<T>` does not. An inherent impl is probed
//! by an associated constant, which an inherent impl provides before any trait.

#![cfg(target_arch = "x86_64")]
#![deny(warnings, missing_docs)]

use std::marker::PhantomData;
use unsafe_target_feature::unsafe_target_feature_specialize;

/// A lane count that some copies' `Lanes` implement.
pub trait Width {
    /// Lanes per vector.
    const WIDTH: usize;
}

/// A fused multiply-add that some copies' `Lanes` implement, with a method the attribute rewrites.
pub trait MulAdd {
    /// `a * b + c`.
    fn mul_add(&self, a: f32, b: f32, c: f32) -> f32;
}

/// What every type has unless an inherent impl says otherwise.
pub trait Fallback {
    /// The inherent impl that holds the type's `INHERENT`, if any.
    const INHERENT: &'static str = "absent";
    /// Whether the type is a stand-in of `absent`.
    const ABSENT: bool = false;
}
impl<T> Fallback for T {}

/// Stand-ins found by the probes where a copy lacks the item of the same name.
pub mod absent {
    /// Stand-in.
    pub const EVERY: &str = "absent";
    /// Stand-in.
    pub const SSE2: &str = "absent";
    /// Stand-in.
    pub const AVX2: &str = "absent";
    /// Stand-in.
    pub const BOTH: &str = "absent";
    /// Stand-in.
    pub const BOTH_REVERSED: &str = "absent";
    /// Stand-in.
    pub const THREE: &str = "absent";
    /// Stand-in.
    pub const IN_NO_COPY: &str = "absent";
    /// Stand-in.
    pub const CONFIGURED: &str = "absent";
    /// Stand-in.
    pub static FMA: &str = "absent";
    /// Stand-in.
    pub const LOWER: &str = "absent";
    /// Stand-in.
    pub const UPPER: &str = "absent";
    /// Stand-in.
    pub const MIXED: &str = "absent";
    /// Stand-in.
    pub const SPACED: &str = "absent";
    /// Stand-in.
    pub const EMPTY: &str = "absent";
    /// Stand-in.
    pub const SSE3: &str = "absent";
    /// Stand-in.
    pub const PAIR: &str = "absent";
    /// Stand-in.
    pub const TABBED: &str = "absent";
    /// Stand-in.
    pub const SSE41: &str = "absent";
    /// Stand-in.
    pub const ONLY: &str = "absent";
    /// Stand-in.
    pub const PUNCTUATED: &str = "absent";
    /// Stand-in.
    pub fn kind() -> &'static str {
        "absent"
    }
    /// Stand-in.
    pub mod wide {
        /// Stand-in.
        pub const LANES: usize = 0;
    }
    /// Stand-in.
    pub struct Fused;
    /// Stand-in.
    pub struct Mode;
    /// Stand-in.
    pub struct Word;
    impl Fused {
        /// Marks the stand-in.
        pub const ABSENT: bool = true;
    }
    impl Mode {
        /// Marks the stand-in.
        pub const ABSENT: bool = true;
    }
    impl Word {
        /// Marks the stand-in.
        pub const ABSENT: bool = true;
    }
    /// Stand-in.
    pub struct Wide;
    impl Wide {
        /// Marks the stand-in.
        pub const ABSENT: bool = true;
    }
    /// Stand-in.
    pub struct Bits;
    impl Bits {
        /// Marks the stand-in.
        pub const ABSENT: bool = true;
    }
    /// Stand-in.
    pub struct Lanes;
    impl Lanes {
        /// Marks the stand-in.
        pub const ABSENT: bool = true;
    }
    /// Stand-in.
    pub fn abs(_: i32) -> i32 {
        crate::NO_INT
    }
    /// Stand-in.
    pub fn labs(_: core::ffi::c_long) -> core::ffi::c_long {
        crate::NO_INT.into()
    }
}

/// What a stand-in for an integer function returns.
const NO_INT: i32 = -1;

/// `$copy::$name` if the copy has it, else `absent::$name`.
macro_rules! value_in {
    ($copy:ident :: $($name:tt)+) => {{
        #[allow(unused_imports)]
        use crate::absent::*;
        {
            #[allow(unused_imports)]
            use crate::$copy::*;
            $($name)+
        }
    }};
}

/// Whether the copy has a type `$name` (and not only the stand-in).
macro_rules! has_type {
    ($copy:ident :: $name:ident) => {{
        #[allow(unused_imports)]
        use crate::absent::*;
        {
            #[allow(unused_imports)]
            use crate::$copy::*;
            !<$name>::ABSENT
        }
    }};
}

/// The receiver of the autoref probes.
pub struct Probe<T>(PhantomData<T>);

/// Found on `&Probe<T>` when `T: Width`.
pub trait HasWidth {
    /// `Some(T::WIDTH)`.
    fn width(&self) -> Option<usize>;
}
impl<T: Width> HasWidth for Probe<T> {
    fn width(&self) -> Option<usize> {
        Some(T::WIDTH)
    }
}
/// Found on `&&Probe<T>` for every `T`.
pub trait LacksWidth {
    /// `None`.
    fn width(&self) -> Option<usize>;
}
impl<T> LacksWidth for &Probe<T> {
    fn width(&self) -> Option<usize> {
        None
    }
}

/// Found on `&Probe<T>` when `T: MulAdd`.
pub trait HasMulAdd {
    /// True.
    fn has_mul_add(&self) -> bool;
}
impl<T: MulAdd> HasMulAdd for Probe<T> {
    fn has_mul_add(&self) -> bool {
        true
    }
}
/// Found on `&&Probe<T>` for every `T`.
pub trait LacksMulAdd {
    /// False.
    fn has_mul_add(&self) -> bool;
}
impl<T> LacksMulAdd for &Probe<T> {
    fn has_mul_add(&self) -> bool {
        false
    }
}

/// `Some(T::WIDTH)` if the type implements `Width`, else `None`.
macro_rules! width_of {
    ($t:ty) => {
        (&Probe::<$t>(PhantomData)).width()
    };
}

/// Whether the type implements `MulAdd`.
macro_rules! has_mul_add {
    ($t:ty) => {
        (&Probe::<$t>(PhantomData)).has_mul_add()
    };
}

#[unsafe_target_feature_specialize(
    "sse2",
    "avx2",
    "fma",
    "avx2,fma",
    "fma,avx2",
    "sse4.1,popcnt",
    conditional("bmi2", any())
)]
/// One copy per feature set.
#[allow(clippy::upper_case_acronyms)]
pub mod pick {
    /// In every copy.
    pub const EVERY: &str = "every copy";

    /// Only where the set names SSE2.
    #[for_target_feature("sse2")]
    pub const SSE2: &str = "sse2";

    #[for_target_feature("avx2")]
    /// Where the set names AVX2.
    pub const AVX2: &str = "avx2";

    /// Where the set names both, with other attributes between the markers.
    #[for_target_feature("avx2")]
    #[allow(dead_code)]
    #[for_target_feature("fma")]
    pub const BOTH: &str = "avx2 and fma";

    #[for_target_feature("fma")]
    /// The same markers the other way round.
    #[for_target_feature("avx2")]
    pub const BOTH_REVERSED: &str = "fma and avx2";

    /// Three markers, one of them twice.
    #[for_target_feature("sse4.1")]
    #[for_target_feature("popcnt")]
    #[for_target_feature("sse4.1")]
    pub const THREE: &str = "sse4.1 and popcnt";

    /// No feature set names both of its features.
    #[for_target_feature("avx2")]
    #[for_target_feature("sse2")]
    pub const IN_NO_COPY: &str = "avx2 and sse2";

    /// Compiled out: with its `cfg` lost it would clash with the one below.
    #[for_target_feature("avx2")]
    #[cfg(any())]
    pub const CONFIGURED: &str = "compiled out";
    /// Kept where the set names AVX2.
    #[cfg(target_arch = "x86_64")]
    #[for_target_feature("avx2")]
    pub const CONFIGURED: &str = "avx2, configured";

    /// A static, where the set names FMA.
    #[for_target_feature("fma")]
    pub static FMA: &str = "fma";

    /// A struct with derives around its markers.
    #[for_target_feature("avx2")]
    #[derive(Clone, Copy, Debug, Default, PartialEq, Eq, Hash)]
    #[cfg_attr(all(), derive(PartialOrd, Ord))]
    #[for_target_feature("fma")]
    #[repr(C, align(32))]
    pub struct Fused(pub u32);

    /// An enum where the set names AVX2.
    #[derive(Clone, Copy, Debug, PartialEq, Eq)]
    #[for_target_feature("avx2")]
    pub enum Mode {
        /// Narrow.
        Narrow,
        /// Wide.
        Wide,
    }

    /// A type alias where the set names SSE2.
    #[for_target_feature("sse2")]
    pub type Word = u16;
    /// A re-export where the set names AVX2.
    #[for_target_feature("avx2")]
    pub use core::primitive::u64 as Word;

    /// A nested module where the set names AVX2.
    #[for_target_feature("avx2")]
    pub mod wide {
        /// Lanes of 32 bits in a vector.
        pub const LANES: usize = 8;
    }

    /// Which function this copy holds.
    #[for_target_feature("sse2")]
    pub fn kind() -> &'static str {
        "sse2"
    }
    /// Which function this copy holds.
    #[for_target_feature("avx2")]
    #[for_target_feature("fma")]
    #[inline]
    #[allow(clippy::needless_return)]
    pub fn kind() -> &'static str {
        return "avx2 and fma";
    }
    /// Which function this copy holds.
    #[cfg(target_arch = "x86_64")]
    #[for_target_feature("popcnt")]
    #[for_target_feature("sse4.1")]
    pub fn kind() -> &'static str {
        "sse4.1 and popcnt"
    }

    /// The copy's own type.
    pub struct Lanes;

    #[for_target_feature("sse2")]
    impl crate::Width for Lanes {
        const WIDTH: usize = 4;
    }
    #[for_target_feature("avx2")]
    impl crate::Width for Lanes {
        const WIDTH: usize = 8;
    }

    #[for_target_feature("avx2")]
    #[for_target_feature("fma")]
    impl crate::MulAdd for Lanes {
        fn mul_add(&self, a: f32, b: f32, c: f32) -> f32 {
            a.mul_add(b, c)
        }
    }

    #[for_target_feature("popcnt")]
    #[for_target_feature("sse4.1")]
    impl Lanes {
        /// Which inherent impl holds it.
        pub const INHERENT: &'static str = "sse4.1 and popcnt";

        /// The set bits of `x`.
        pub fn ones(x: u32) -> u32 {
            x.count_ones()
        }
    }

    /// An unmarked function that reads a marked item, the copy's own.
    pub fn every() -> &'static str {
        EVERY
    }
}

/// What the probes find in one copy of `pick`.
#[derive(Debug, PartialEq)]
struct PickRow {
    every: &'static str,
    sse2: &'static str,
    avx2: &'static str,
    both: &'static str,
    both_reversed: &'static str,
    three: &'static str,
    in_no_copy: &'static str,
    configured: &'static str,
    fma: &'static str,
    fused: bool,
    mode: bool,
    word: bool,
    wide_lanes: usize,
    width: Option<usize>,
    mul_add: bool,
    inherent: &'static str,
}

macro_rules! pick_row {
    ($copy:ident) => {
        PickRow {
            every: value_in!($copy::EVERY),
            sse2: value_in!($copy::SSE2),
            avx2: value_in!($copy::AVX2),
            both: value_in!($copy::BOTH),
            both_reversed: value_in!($copy::BOTH_REVERSED),
            three: value_in!($copy::THREE),
            in_no_copy: value_in!($copy::IN_NO_COPY),
            configured: value_in!($copy::CONFIGURED),
            fma: value_in!($copy::FMA),
            fused: has_type!($copy::Fused),
            mode: has_type!($copy::Mode),
            word: has_type!($copy::Word),
            wide_lanes: value_in!($copy::wide::LANES),
            width: width_of!($copy::Lanes),
            mul_add: has_mul_add!($copy::Lanes),
            inherent: <$copy::Lanes>::INHERENT,
        }
    };
}

const NO: &str = "absent";

/// The row of a copy: every item absent but those named.
fn row() -> PickRow {
    PickRow {
        every: "every copy",
        sse2: NO,
        avx2: NO,
        both: NO,
        both_reversed: NO,
        three: NO,
        in_no_copy: NO,
        configured: NO,
        fma: NO,
        fused: false,
        mode: false,
        word: false,
        wide_lanes: 0,
        width: None,
        mul_add: false,
        inherent: NO,
    }
}

fn avx2_row() -> PickRow {
    PickRow {
        avx2: "avx2",
        configured: "avx2, configured",
        mode: true,
        word: true,
        wide_lanes: 8,
        width: Some(8),
        ..row()
    }
}

fn avx2_fma_row() -> PickRow {
    PickRow {
        both: "avx2 and fma",
        both_reversed: "fma and avx2",
        fma: "fma",
        fused: true,
        mul_add: true,
        ..avx2_row()
    }
}

#[test]
fn each_copy_holds_the_items_whose_markers_its_set_names() {
    let table = [
        (
            "pick_sse2",
            pick_row!(pick_sse2),
            PickRow {
                sse2: "sse2",
                word: true,
                width: Some(4),
                ..row()
            },
        ),
        ("pick_avx2", pick_row!(pick_avx2), avx2_row()),
        (
            "pick_fma",
            pick_row!(pick_fma),
            PickRow {
                fma: "fma",
                ..row()
            },
        ),
        ("pick_avx2_fma", pick_row!(pick_avx2_fma), avx2_fma_row()),
        ("pick_fma_avx2", pick_row!(pick_fma_avx2), avx2_fma_row()),
        (
            "pick_sse4_1_popcnt",
            pick_row!(pick_sse4_1_popcnt),
            PickRow {
                three: "sse4.1 and popcnt",
                inherent: "sse4.1 and popcnt",
                ..row()
            },
        ),
    ];
    for (copy, found, expected) in table {
        assert_eq!(found, expected, "items of {copy}");
    }
}

/// `$copy::kind()` when the CPU has `$features`, else `None`; the stand-in where the copy has none.
macro_rules! kind_where {
    ($copy:ident, $($feature:tt),+) => {
        if $(is_x86_feature_detected!($feature))&&+ {
            Some(value_in!($copy::kind()))
        } else {
            None
        }
    };
}

#[test]
fn each_copy_holds_the_functions_whose_markers_its_set_names() {
    let table = [
        ("pick_sse2", kind_where!(pick_sse2, "sse2"), "sse2"),
        ("pick_avx2", kind_where!(pick_avx2, "avx2"), NO),
        ("pick_fma", kind_where!(pick_fma, "fma"), NO),
        (
            "pick_avx2_fma",
            kind_where!(pick_avx2_fma, "avx2", "fma"),
            "avx2 and fma",
        ),
        (
            "pick_fma_avx2",
            kind_where!(pick_fma_avx2, "avx2", "fma"),
            "avx2 and fma",
        ),
        (
            "pick_sse4_1_popcnt",
            kind_where!(pick_sse4_1_popcnt, "sse4.1", "popcnt"),
            "sse4.1 and popcnt",
        ),
    ];
    for (copy, found, expected) in table {
        match found {
            Some(found) => assert_eq!(found, expected, "kind() of {copy}"),
            None => eprintln!("{copy}: this CPU lacks its features, kind() not called"),
        }
    }
    assert_eq!(pick_sse2::every(), "every copy");
    if is_x86_feature_detected!("avx2") && is_x86_feature_detected!("fma") {
        use crate::MulAdd;
        assert_eq!(pick_avx2_fma::Lanes.mul_add(2.0, 3.0, 1.0), 7.0);
        assert_eq!(pick_fma_avx2::every(), "every copy");
    }
    if is_x86_feature_detected!("sse4.1") && is_x86_feature_detected!("popcnt") {
        assert_eq!(pick_sse4_1_popcnt::Lanes::ones(0b1011), 3);
    }
}

#[test]
fn marked_items_keep_their_derives_and_other_attributes() {
    use pick_avx2_fma::{Fused, Mode};
    let a = Fused(3);
    let b = a; // Copy
    assert_eq!(a.clone(), b);
    assert_eq!(Fused::default(), Fused(0));
    assert_eq!(format!("{a:?}"), "Fused(3)");
    assert!(Fused(1) < Fused(2)); // the derive that `cfg_attr` adds
    assert_eq!(Fused(4).max(Fused(5)), Fused(5));
    let mut set = std::collections::HashSet::new();
    set.insert(Fused(7));
    assert!(set.contains(&Fused(7)));
    assert_eq!(std::mem::align_of::<Fused>(), 32); // repr(align)
    assert_eq!(std::mem::size_of::<pick_avx2::Word>(), 8);
    assert_eq!(std::mem::size_of::<pick_sse2::Word>(), 2);
    assert_ne!(pick_avx2::Mode::Narrow, pick_avx2::Mode::Wide);
    assert_eq!(format!("{:?}", Mode::Wide), "Wide");
}

// The `any()` copy is compiled out: this module is the only `pick_bmi2` there is.
mod pick_bmi2 {}

#[unsafe_target_feature_specialize("avx2", "AVX2", "Avx2")]
/// Marker values are compared with their letter case: these sets name three different features,
/// and no copy holds a function (the compiler knows only `avx2`).
#[allow(non_snake_case)]
pub mod case {
    /// Lower case.
    #[for_target_feature("avx2")]
    pub const LOWER: &str = "avx2";
    /// Upper case.
    #[for_target_feature("AVX2")]
    pub const UPPER: &str = "AVX2";
    /// Mixed case.
    #[for_target_feature("Avx2")]
    pub const MIXED: &str = "Avx2";
    /// In every copy.
    pub const EVERY: &str = "every copy";
}

#[test]
fn markers_are_compared_with_their_case() {
    let table = [
        (
            "case_avx2",
            [
                value_in!(case_avx2::LOWER),
                value_in!(case_avx2::UPPER),
                value_in!(case_avx2::MIXED),
            ],
            ["avx2", NO, NO],
        ),
        (
            "case_AVX2",
            [
                value_in!(case_AVX2::LOWER),
                value_in!(case_AVX2::UPPER),
                value_in!(case_AVX2::MIXED),
            ],
            [NO, "AVX2", NO],
        ),
        (
            "case_Avx2",
            [
                value_in!(case_Avx2::LOWER),
                value_in!(case_Avx2::UPPER),
                value_in!(case_Avx2::MIXED),
            ],
            [NO, NO, "Avx2"],
        ),
    ];
    for (copy, found, expected) in table {
        assert_eq!(
            found, expected,
            "lower, upper and mixed case items of {copy}"
        );
    }
    assert_eq!(
        [case_avx2::EVERY, case_AVX2::EVERY, case_Avx2::EVERY],
        ["every copy"; 3]
    );
}

#[unsafe_target_feature_specialize(
    "avx2",
    "avx2,,fma",
    "sse2,,sse3",
    "bmi1,",
    ",bmi2",
    "",
    ",",
    "popcnt,lzcnt",
    "avx2\tfma"
)]
/// Empty pieces of a feature set are kept, and a tab stays (the copy's name writes it as `_`); a
/// space is an error that names the set to write. No copy holds a function: the compiler would refuse these
/// sets as written. An empty piece makes a `__` in the name, which is not snake case.
#[allow(non_snake_case)]
pub mod spaced {
    /// Where a piece is `avx2`.
    #[for_target_feature("avx2")]
    pub const SPACED: &str = "avx2";
    /// Where a piece is empty.
    #[for_target_feature("")]
    pub const EMPTY: &str = "empty";
    /// Where a piece is `sse3`.
    #[for_target_feature("sse3")]
    pub const SSE3: &str = "sse3";
    /// Where the pieces are `popcnt` and `lzcnt`.
    #[for_target_feature("lzcnt")]
    #[for_target_feature("popcnt")]
    pub const PAIR: &str = "popcnt and lzcnt";
    /// Where a piece holds the tab.
    #[for_target_feature("avx2\tfma")]
    pub const TABBED: &str = "avx2, a tab, fma";
    /// In every copy.
    pub const EVERY: &str = "every copy";
}

#[test]
fn feature_pieces_keep_empty_ones_and_tabs() {
    macro_rules! spaced_row {
        ($copy:ident) => {
            (
                stringify!($copy),
                [
                    value_in!($copy::SPACED),
                    value_in!($copy::EMPTY),
                    value_in!($copy::SSE3),
                    value_in!($copy::PAIR),
                    value_in!($copy::TABBED),
                    value_in!($copy::EVERY),
                ],
            )
        };
    }
    let e = "every copy";
    let table = [
        (spaced_row!(spaced_avx2), ["avx2", NO, NO, NO, NO, e]),
        (
            spaced_row!(spaced_avx2__fma),
            ["avx2", "empty", NO, NO, NO, e],
        ),
        (
            spaced_row!(spaced_sse2__sse3),
            [NO, "empty", "sse3", NO, NO, e],
        ),
        (spaced_row!(spaced_bmi1_), [NO, "empty", NO, NO, NO, e]),
        (spaced_row!(spaced__bmi2), [NO, "empty", NO, NO, NO, e]),
        (spaced_row!(spaced_), [NO, "empty", NO, NO, NO, e]),
        (spaced_row!(spaced__), [NO, "empty", NO, NO, NO, e]),
        (
            spaced_row!(spaced_popcnt_lzcnt),
            [NO, NO, NO, "popcnt and lzcnt", NO, e],
        ),
        (
            spaced_row!(spaced_avx2_fma),
            [NO, NO, NO, NO, "avx2, a tab, fma", e],
        ),
    ];
    for ((copy, found), expected) in table {
        assert_eq!(
            found, expected,
            "spaced, empty, sse3, pair, tabbed and every item of {copy}"
        );
    }
}

#[unsafe_target_feature_specialize(
    "sse4.1",
    "sse4.2,popcnt",
    "avx512vl,avx512bw",
    "a.b-c+d",
    "x=y/z",
    "a→b"
)]
/// Each character other than an ASCII letter, digit or `_` becomes one `_` in the copy's name
/// (`→` too, three bytes in UTF-8); none is dropped. No copy holds a function: the compiler knows
/// no feature `a.b-c+d`.
pub mod r#loop {
    /// Where the set names SSE4.1.
    #[for_target_feature("sse4.1")]
    pub const SSE41: &str = "sse4.1";
    /// Where the set names `a.b-c+d`.
    #[for_target_feature("a.b-c+d")]
    pub const PUNCTUATED: &str = "a.b-c+d";
    /// In every copy.
    pub const EVERY: &str = "every copy";
}

#[test]
fn copy_names_replace_each_character_other_than_ascii_letters_digits_and_underscores() {
    assert_eq!(loop_sse4_1::SSE41, "sse4.1");
    assert_eq!(loop_a_b_c_d::PUNCTUATED, "a.b-c+d");
    assert_eq!(value_in!(loop_sse4_1::PUNCTUATED), NO);
    assert_eq!(value_in!(loop_a_b_c_d::SSE41), NO);
    assert_eq!(
        [
            loop_sse4_2_popcnt::EVERY,
            loop_avx512vl_avx512bw::EVERY,
            loop_x_y_z::EVERY,
            loop_a_b::EVERY
        ],
        ["every copy"; 4]
    );
}

#[unsafe_target_feature_specialize("sse2", "avx2")]
/// Rarer items under markers: each copy holds its own.
pub mod rare {
    extern crate core as kernel;

    // Where the set names SSE2: a block of foreign functions that are safe to call.
    #[for_target_feature("sse2")]
    unsafe extern "C" {
        /// The C library's `abs`.
        pub safe fn abs(x: i32) -> i32;
    }
    // Where the set names AVX2.
    #[for_target_feature("avx2")]
    unsafe extern "C" {
        /// The C library's `labs`.
        pub safe fn labs(x: core::ffi::c_long) -> core::ffi::c_long;
    }

    #[for_target_feature("avx2")]
    macro_rules! twice {
        ($e:expr) => {
            $e * 2
        };
    }
    #[for_target_feature("sse2")]
    macro_rules! twice {
        ($e:expr) => {
            $e + $e + 1
        };
    }
    /// Calls the copy's own `twice!`.
    pub fn twice(x: i32) -> i32 {
        twice!(x)
    }

    /// Where the set names SSE2.
    #[for_target_feature("sse2")]
    #[derive(Clone, Copy)]
    pub union Bits {
        /// As an integer.
        pub int: u32,
        /// As a float.
        pub float: f32,
    }

    #[for_target_feature("sse2")]
    std::thread_local! {
        /// Where the set names SSE2.
        pub static LOCAL: u32 = const { 2 };
    }

    /// A trait with a default method, in every copy.
    pub trait Answer {
        /// 42, unless an impl says otherwise.
        fn answer(&self) -> u32 {
            42
        }
    }
    #[for_target_feature("avx2")]
    impl Answer for u8 {}
    #[for_target_feature("sse2")]
    impl Answer for u8 {
        fn answer(&self) -> u32 {
            u32::from(*self)
        }
    }

    /// A type alias whose length holds a block with `<`, where the set names AVX2.
    #[for_target_feature("avx2")]
    pub type Lanes = [kernel::primitive::u8; {
        let wide = 1 < 2;
        if wide {
            32
        } else {
            16
        }
    }];

    /// An `unsafe` async function, compiled for the copy's features.
    ///
    /// # Safety
    ///
    /// The CPU has the copy's features.
    #[for_target_feature("avx2")]
    pub async unsafe fn later(x: u32) -> u32 {
        x + 1
    }
}

#[test]
fn rarer_items_stay_in_the_copies_their_markers_name() {
    assert_eq!(rare_sse2::abs(-4), 4);
    assert_eq!(rare_sse2::twice(3), 7);
    assert_eq!(unsafe { rare_sse2::Bits { float: 1.0 }.int }, 0x3f80_0000);
    assert_eq!(rare_sse2::LOCAL.with(|x| *x), 2);
    {
        use rare_sse2::Answer;
        assert_eq!(7u8.answer(), 7);
    }
    {
        use rare_avx2::Answer;
        assert_eq!(7u8.answer(), 42);
    }
    assert_eq!(std::mem::size_of::<rare_avx2::Lanes>(), 32);
    assert_eq!(rare_avx2::labs(-5), 5);
    if is_x86_feature_detected!("avx2") {
        assert_eq!(rare_avx2::twice(3), 6);
    }
    assert!(!has_type!(rare_sse2::Lanes) && has_type!(rare_avx2::Lanes));
    assert!(has_type!(rare_sse2::Bits) && !has_type!(rare_avx2::Bits));
    assert_eq!(value_in!(rare_avx2::abs(-4)), NO_INT);
    assert_eq!(value_in!(rare_sse2::labs(-4)), NO_INT.into());
}

/// A module whose markers and other attributes name their paths through `$p:path` fragments
/// (`#[$marker("avx2")]`), which the compiler reads as the paths written out.
macro_rules! paths_from_fragments {
    ($marker:path, $doc:path, $inline:path, $allow:path, $derive:path) => {
        #[unsafe_target_feature_specialize("sse2", "avx2")]
        /// Attribute paths from fragments.
        pub mod fragments {
            #[$marker("sse2")]
            #[$doc = "Where the set names SSE2."]
            pub const ONLY: &str = "sse2";
            #[$marker("avx2")]
            #[$doc = "Where the set names AVX2."]
            #[$derive(Clone, Copy, Debug, PartialEq)]
            pub struct Wide;

            #[$doc = "Compiled for the copy's features."]
            #[$inline]
            #[$allow(clippy::let_and_return)]
            pub fn twice(x: u32) -> u32 {
                let y = x * 2;
                y
            }
        }
    };
}

paths_from_fragments!(for_target_feature, doc, inline, allow, derive);

#[test]
fn attribute_paths_from_fragments_mean_what_they_mean_written_out() {
    assert_eq!(fragments_sse2::ONLY, "sse2");
    assert_eq!(value_in!(fragments_avx2::ONLY), NO);
    assert_eq!(fragments_avx2::Wide.clone(), fragments_avx2::Wide);
    assert!(!has_type!(fragments_sse2::Wide));
    assert_eq!(fragments_sse2::twice(21), 42);
    if is_x86_feature_detected!("avx2") {
        assert_eq!(fragments_avx2::twice(21), 42);
    }
}
