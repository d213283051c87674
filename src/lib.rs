//! Attribute macros for SIMD code paths without `unsafe` spread over them.
//!
//! The language accepts `#[target_feature(enable = "...")]` only on `unsafe` functions.
//! [`macro@unsafe_target_feature`] moves that `unsafe` into the attribute's name: on a function, an
//! impl block or a module it turns each safe function into an always-inlined safe wrapper around
//! an inner `#[target_feature]` function, so code compiled for the feature calls it like any
//! other function. [`macro@unsafe_target_feature_specialize`] on a module makes one copy of the
//! module per feature set.
//!
//! ```ignore
//! use unsafe_target_feature::unsafe_target_feature;
//!
//! #[unsafe_target_feature("avx2")]
//! fn add(a: &[f32; 8], b: &[f32; 8]) -> [f32; 8] {
//!     core::array::from_fn(|i| a[i] + b[i])
//! }
//! ```
//!
//! The rewriting is done by a small C++ core compiled by the build script; this crate hands it
//! the tokens and turns its answer back into tokens.
#![deny(unsafe_code)]
#![warn(missing_docs)]

extern crate proc_macro;

#[allow(unsafe_code)]
mod bridge;

use proc_macro::TokenStream;

/// Compiles a function, the functions of an impl block, or every function in a module for the
/// CPU features named by its string argument, for example `#[unsafe_target_feature("avx2")]`.
#[proc_macro_attribute]
pub fn unsafe_target_feature(attr: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(bridge::Entry::TargetFeature, attr, item)
}

/// Replaces a module by one copy per feature set in its argument list, each compiled as by
/// [`macro@unsafe_target_feature`].
#[proc_macro_attribute]
pub fn unsafe_target_feature_specialize(attr: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(bridge::Entry::Specialize, attr, item)
}
