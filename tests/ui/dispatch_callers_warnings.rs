// The dispatcher's functions are the module's public API: a caller gets the warnings that the
// module's functions ask for, here as errors under `deny(warnings)`.
#![deny(warnings)]

use unsafe_target_feature::unsafe_target_feature_specialize;

#[unsafe_target_feature_specialize("sse2", "avx2", dispatch)]
pub mod kernels {
    /// The sum.
    #[must_use]
    pub fn sum(a: u32, b: u32) -> u32 {
        a + b
    }

    /// The old sum.
    #[deprecated(note = "use `sum`")]
    pub fn old_sum(a: u32, b: u32) -> u32 {
        a + b
    }

    /// The sum, ignored only where `cfg_attr` holds.
    #[cfg_attr(all(), must_use = "the sum is the point")]
    pub fn conditional_sum(a: u32, b: u32) -> u32 {
        a + b
    }
}

fn main() {
    kernels::sum(1, 2);
    let _ = kernels::old_sum(1, 2);
    kernels::conditional_sum(1, 2);
}
