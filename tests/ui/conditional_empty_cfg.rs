// `conditional("avx2",)` has an empty condition, so its copy carries `#[cfg()]`.
use unsafe_target_feature::unsafe_target_feature_specialize;

#[unsafe_target_feature_specialize("sse2", conditional("avx2",))]
mod simd {
    pub fn one() -> u32 {
        1
    }
}

fn main() {
    assert_eq!(simd_sse2::one(), 1);
}
