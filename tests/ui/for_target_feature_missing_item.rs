// An item kept only for AVX2 is missing from the SSE2 copy, where the compiler cannot find it.
use unsafe_target_feature::unsafe_target_feature_specialize;

#[unsafe_target_feature_specialize("sse2", "avx2")]
mod simd {
    #[for_target_feature("avx2")]
    fn wide() -> u32 {
        32
    }

    pub fn width() -> u32 {
        wide()
    }
}

fn main() {
    assert_eq!(simd_avx2::width(), 32);
}
