// Item-level lints land on the user's items, once per item, as they do without the attributes, and
// the names the rewrite makes add none of their own. Every lint is an error here, so each one is
// pinned; the documented, used, snake-case items get nothing.
#![deny(warnings, missing_docs, unreachable_pub, dead_code, non_snake_case)]
//! Crate docs.
use unsafe_target_feature::{unsafe_target_feature, unsafe_target_feature_specialize};

/// Documented.
pub struct Lanes;

#[unsafe_target_feature("sse2")]
impl Lanes {
    pub fn first(&self) {}
    pub fn second(&self) {}
    /// Documented, but not snake case.
    pub fn Widen(&self) {}
    /// Documented.
    pub fn _spare(&self) {}
}

/// Documented.
#[unsafe_target_feature("sse2")]
pub mod simd {
    pub fn third() {}
    pub fn fourth() {}
    fn unused() {}
    fn _unused_on_purpose() {}
    /// Documented, but not snake case.
    pub fn Lanes8(x: u32) -> u32 {
        x
    }
}

mod private {
    use super::*;

    #[unsafe_target_feature("sse2")]
    pub fn reachable_only_here() {}

    pub(crate) fn caller() {
        reachable_only_here();
    }
}

/// Documented.
#[unsafe_target_feature_specialize("sse2", "avx2")]
pub mod copies {
    pub fn fifth() {}
    fn never_called() {}
}

fn main() {
    private::caller();
}
