//! `#[unsafe_target_feature_specialize]`: one copy of a module per feature set.

#![cfg(target_arch = "x86_64")]

use unsafe_target_feature::unsafe_target_feature_specialize;

#[unsafe_target_feature_specialize(
    "sse2",
    "avx2",
    conditional("avx2,fma", all()),
    conditional("avx512f", any())
)]
/// Byte counting, once per feature set.
pub mod count {
    use std::arch::x86_64::*;

    #[for_target_feature("sse2")]
    pub const LANES: usize = 16;
    #[for_target_feature("avx2")]
    pub const LANES: usize = 32;

    #[for_target_feature("avx2")]
    #[for_target_feature("fma")]
    pub const HAS_FMA: bool = true;

    /// Counts the bytes equal to `needle`.
    #[for_target_feature("sse2")]
    pub fn count(haystack: &[u8], needle: u8) -> usize {
        let mut total = 0;
        let chunks = haystack.chunks_exact(16);
        let rest = chunks.remainder();
        let n = _mm_set1_epi8(needle as i8);
        for chunk in chunks {
            let v = unsafe { _mm_loadu_si128(chunk.as_ptr() as *const __m128i) };
            total += (_mm_movemask_epi8(_mm_cmpeq_epi8(v, n)) as u32).count_ones() as usize;
        }
        total + rest.iter().filter(|&&b| b == needle).count()
    }

    /// Counts the bytes equal to `needle`.
    #[for_target_feature("avx2")]
    pub fn count(haystack: &[u8], needle: u8) -> usize {
        let mut total = 0;
        let chunks = haystack.chunks_exact(32);
        let rest = chunks.remainder();
        let n = _mm256_set1_epi8(needle as i8);
        for chunk in chunks {
            let v = unsafe { _mm256_loadu_si256(chunk.as_ptr() as *const __m256i) };
            total += (_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, n)) as u32).count_ones() as usize;
        }
        total + rest.iter().filter(|&&b| b == needle).count()
    }

    pub fn lanes() -> usize {
        LANES
    }
}

fn count_scalar(haystack: &[u8], needle: u8) -> usize {
    haystack.iter().filter(|&&b| b == needle).count()
}

fn count_best(haystack: &[u8], needle: u8) -> usize {
    if is_x86_feature_detected!("avx2") {
        count_avx2::count(haystack, needle)
    } else {
        count_sse2::count(haystack, needle)
    }
}

#[test]
fn every_copy_agrees_with_scalar() {
    let haystack: Vec<u8> = (0..10_000u32).map(|i| (i * 7 % 13) as u8).collect();
    for needle in [0u8, 3, 12, 200] {
        let expected = count_scalar(&haystack, needle);
        assert_eq!(count_sse2::count(&haystack, needle), expected);
        assert_eq!(count_best(&haystack, needle), expected);
        if is_x86_feature_detected!("avx2") {
            assert_eq!(count_avx2::count(&haystack, needle), expected);
        }
    }
}

#[test]
fn markers_select_items_per_copy() {
    assert_eq!(count_sse2::LANES, 16);
    assert_eq!(count_avx2::LANES, 32);
    if is_x86_feature_detected!("avx2") {
        assert_eq!(count_avx2::lanes(), 32);
    }
    assert_eq!(count_sse2::lanes(), 16);
}

// Only the copy for both markers' features has the constant.
const _: () = assert!(count_avx2_fma::HAS_FMA);

// The `any()` copy is compiled out: this module is the only `count_avx512f` there is.
mod count_avx512f {}
