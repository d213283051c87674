//! Attribute macros for SIMD code paths without `unsafe` spread over them.
//!
//! The language accepts `#[target_feature(enable = "...")]` only on `unsafe` functions, which
//! cannot implement safe trait methods and make every caller `unsafe` too.
//! [`macro@unsafe_target_feature`] moves that `unsafe` into the attribute's name: on a function,
//! an impl block or a module it turns each safe function into an always-inlined safe wrapper
//! around an inner `#[target_feature]` function. [`macro@unsafe_target_feature_specialize`] on a
//! module makes one copy of the module per feature set, to pick from at run time or compile time.
//!
//! # Soundness
//!
//! A wrapper is safe to *call* only on a CPU that has the named features. The attribute's name
//! carries the `unsafe`: writing it is the promise that every call happens where the features are
//! present, for example behind `is_x86_feature_detected!`, inside code that is itself compiled
//! for the features, or in a binary built with `-C target-feature`.
//!
//! So keep annotated functions private to the crate (`pub(crate)` at most) and export a safe
//! function that checks the CPU and dispatches; a public annotated function would hand the
//! promise to callers in other crates, with nothing in its signature to say so:
//!
//! ```
//! mod simd {
//!     use unsafe_target_feature::unsafe_target_feature;
//!
//!     /// Compiled for AVX2; call it only where the CPU has AVX2.
//!     #[unsafe_target_feature("avx2")]
//!     pub(crate) fn sum(values: &[u32]) -> u32 {
//!         values.iter().fold(0, |a, &b| a.wrapping_add(b))
//!     }
//! }
//!
//! /// The wrapping sum of `values`, with AVX2 where the CPU has it.
//! pub fn sum(values: &[u32]) -> u32 {
//!     #[cfg(any(target_arch = "x86", target_arch = "x86_64"))]
//!     {
//!         if is_x86_feature_detected!("avx2") {
//!             return simd::sum(values);
//!         }
//!     }
//!     values.iter().fold(0, |a, &b| a.wrapping_add(b))
//! }
//!
//! assert_eq!(sum(&[1, 2, u32::MAX]), 2);
//! ```
//!
//! # Example
//!
//! ```
//! # #[cfg(target_arch = "x86_64")] mod demo {
//! use unsafe_target_feature::unsafe_target_feature;
//! use std::arch::x86_64::*;
//!
//! /// Adds eight lanes at once.
//! #[unsafe_target_feature("avx2")]
//! pub fn add8(a: [i32; 8], b: [i32; 8]) -> [i32; 8] {
//!     let mut out = [0i32; 8];
//!     // SAFETY: the arrays hold eight `i32` each.
//!     unsafe {
//!         let x = _mm256_loadu_si256(a.as_ptr().cast());
//!         let y = _mm256_loadu_si256(b.as_ptr().cast());
//!         _mm256_storeu_si256(out.as_mut_ptr().cast(), _mm256_add_epi32(x, y));
//!     }
//!     out
//! }
//!
//! pub fn run() {
//!     if is_x86_feature_detected!("avx2") {
//!         assert_eq!(add8([1; 8], [2; 8]), [3; 8]);
//!     }
//! }
//! # }
//! # #[cfg(target_arch = "x86_64")] demo::run();
//! ```
//!
//! The function above expands to (formatted):
//!
//! ```text
//! /// Adds eight lanes at once.
//! #[inline(always)]
//! pub fn add8(a: [i32; 8], b: [i32; 8]) -> [i32; 8] {
//!     #[target_feature(enable = "avx2")]
//!     #[deny(unsafe_op_in_unsafe_fn)]
//!     unsafe fn _impl_add8(a: [i32; 8], b: [i32; 8]) -> [i32; 8] {
//!         /* the body as written */
//!     }
//!     unsafe { _impl_add8(a, b) }
//! }
//! ```
//!
//! The rewriting is done by a small C++ core that the build script compiles; this crate hands it
//! the tokens and turns its answer back into tokens. Building needs a C++20 compiler.
#![deny(unsafe_code)]
#![warn(missing_docs)]

extern crate proc_macro;

#[allow(unsafe_code)]
mod bridge;

use proc_macro::TokenStream;

/// Compiles a function, the functions of an impl block, or every function in a module for the
/// CPU features named by its string argument, for example `#[unsafe_target_feature("avx2")]` or
/// `#[unsafe_target_feature("avx2,fma")]` (commas without spaces: `"avx2, fma"` is an error
/// that names the string to write).
///
/// - A safe free function becomes an `#[inline(always)]` safe wrapper with the same signature;
///   its body moves into an inner `unsafe fn` carrying `#[target_feature(enable = "...")]`,
///   which the wrapper calls.
/// - A method of an impl block (the attribute stands on the impl block, inherent or trait impl)
///   becomes the same kind of wrapper; the inner function lives in a local trait implemented for
///   the impl's self type, so `self` and `Self` keep their meaning and trait impls such as
///   `impl Add for S` work. A method of an inherent impl that returns `impl Trait` keeps its
///   inner function beside it in the impl instead, so that both capture the same lifetimes.
/// - An `unsafe fn` only gains the `#[target_feature]` attribute.
/// - On a module, every function and impl block inside it, at any depth, is rewritten; all other
///   items stay as they are.
///
/// Each attribute goes where the compiler gives it its meaning: doc comments, `#[cfg]`, lint
/// levels, `#[must_use]`, `#[deprecated]`, `#[test]`, `#[should_panic]`, `#[ignore]` and
/// `#[no_mangle]` on the wrapper; `#[cold]` and `#[inline(never)]` on the inner function, where
/// `#[inline]` and `#[inline(always)]` become `#[inline]`; `#[track_caller]` and
/// `#[link_section]` on both; the attributes inside a `#[cfg_attr]` each by the same rule. Any
/// parameter pattern is passed on by a generated name, parameter attributes stay, and `extern`,
/// `const` and `async` functions and typed receivers (`self: Box<Self>`) keep their form. Methods
/// that other crates call, as on a SIMD vector type, need that `#[inline]`: without it the code
/// compiled for the features cannot be inlined into another crate, as for a hand-written
/// `#[target_feature]` function.
///
/// A `#[test]` free function runs on every CPU that has the features: it calls the inner
/// function directly when the build enables them, and otherwise, on x86, x86_64 and aarch64,
/// detects them at run time; on a CPU that lacks one it writes
/// `test crate::path::name skipped: this CPU lacks avx512f` to stderr and passes. On other
/// targets it is compiled only where the build enables the features.
/// C-variadic functions, `const fn` methods (a local trait cannot declare one) and other
/// attributes are rejected with a compile error at the offending token.
///
/// ```
/// # #[cfg(target_arch = "x86_64")] mod demo {
/// use std::ops::Add;
/// use unsafe_target_feature::unsafe_target_feature;
///
/// #[derive(Clone, Copy, Debug, PartialEq)]
/// pub struct Lanes([f32; 4]);
///
/// #[unsafe_target_feature("sse2")]
/// impl Add for Lanes {
///     type Output = Lanes;
///     fn add(self, rhs: Lanes) -> Lanes {
///         use std::arch::x86_64::*;
///         let mut out = [0f32; 4];
///         // SAFETY: each array holds four floats.
///         unsafe {
///             let sum = _mm_add_ps(_mm_loadu_ps(self.0.as_ptr()), _mm_loadu_ps(rhs.0.as_ptr()));
///             _mm_storeu_ps(out.as_mut_ptr(), sum);
///         }
///         Lanes(out)
///     }
/// }
///
/// pub fn run() {
///     // SSE2 is part of every x86_64 CPU.
///     assert_eq!(Lanes([1.0; 4]) + Lanes([2.0; 4]), Lanes([3.0; 4]));
/// }
/// # }
/// # #[cfg(target_arch = "x86_64")] demo::run();
/// ```
#[proc_macro_attribute]
pub fn unsafe_target_feature(attr: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(bridge::Entry::TargetFeature, attr, item)
}

/// Replaces a module by one copy per feature set in its argument list, each compiled as by
/// [`macro@unsafe_target_feature`].
///
/// `#[unsafe_target_feature_specialize("sse2", "avx2,fma", conditional("avx512f", cond))]` on
/// `mod simd` yields `simd_sse2`, `simd_avx2_fma` and `#[cfg(cond)] simd_avx512f`. A copy's name
/// is the module's name and the feature names joined with `_` (characters that cannot stand in an
/// identifier, like the `.` of `sse4.1`, become `_`). Items marked
/// `#[for_target_feature("feature")]` stay only in the copies whose feature set names that
/// feature (all of them, for an item with several markers), and lose the marker there. A marker
/// names one feature; one whose feature no feature set names (such as `"avx2,fma"`) is a compile
/// error. Each copy repeats everything in the module, so a `#[macro_export]` macro or an impl of
/// an outside trait for an outside type belongs beside the module, not in it.
///
/// ```
/// # #[cfg(target_arch = "x86_64")] mod demo {
/// use unsafe_target_feature::unsafe_target_feature_specialize;
///
/// #[unsafe_target_feature_specialize("sse2", "avx2")]
/// pub mod sum {
///     #[for_target_feature("sse2")]
///     pub const NAME: &str = "sse2";
///     #[for_target_feature("avx2")]
///     pub const NAME: &str = "avx2";
///
///     /// Compiled once per copy, for that copy's features.
///     pub fn sum(values: &[u32]) -> u32 {
///         values.iter().sum()
///     }
/// }
///
/// pub fn run() {
///     let values = [1, 2, 3];
///     let (name, total) = if is_x86_feature_detected!("avx2") {
///         (sum_avx2::NAME, sum_avx2::sum(&values))
///     } else {
///         (sum_sse2::NAME, sum_sse2::sum(&values))
///     };
///     assert_eq!(total, 6);
///     assert!(name == "sse2" || name == "avx2");
/// }
/// # }
/// # #[cfg(target_arch = "x86_64")] demo::run();
/// ```
#[proc_macro_attribute]
pub fn unsafe_target_feature_specialize(attr: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(bridge::Entry::Specialize, attr, item)
}
