//! Free functions under `#[unsafe_target_feature]`, compiled and run.

#![cfg(any(target_arch = "x86", target_arch = "x86_64"))]

use unsafe_target_feature::unsafe_target_feature;

#[cfg(target_arch = "x86")]
use std::arch::x86::*;
#[cfg(target_arch = "x86_64")]
use std::arch::x86_64::*;

/// Sums with 256-bit lanes; the caller checks that the CPU has AVX2.
#[unsafe_target_feature("avx2")]
pub fn sum_avx2(values: &[u32]) -> u32 {
    let mut acc = _mm256_setzero_si256();
    let chunks = values.chunks_exact(8);
    let rest = chunks.remainder();
    for chunk in chunks {
        let v = unsafe { _mm256_loadu_si256(chunk.as_ptr() as *const __m256i) };
        acc = _mm256_add_epi32(acc, v);
    }
    let mut lanes = [0u32; 8];
    unsafe { _mm256_storeu_si256(lanes.as_mut_ptr() as *mut __m256i, acc) };
    lanes
        .iter()
        .chain(rest)
        .fold(0u32, |a, &b| a.wrapping_add(b))
}

fn sum_scalar(values: &[u32]) -> u32 {
    values.iter().fold(0u32, |a, &b| a.wrapping_add(b))
}

#[test]
fn avx2_sum_matches_scalar() {
    if !is_x86_feature_detected!("avx2") {
        return;
    }
    for len in [0usize, 1, 7, 8, 9, 100, 1000] {
        let values: Vec<u32> = (0..len as u32)
            .map(|i| i.wrapping_mul(2_654_435_761))
            .collect();
        assert_eq!(sum_avx2(&values), sum_scalar(&values), "length {len}");
    }
}

#[unsafe_target_feature("sse2")]
#[allow(clippy::needless_lifetimes)] // the turbofish leaves lifetimes out
fn first_of<'a, T: Copy + Default, const N: usize>(items: &'a [T; N]) -> T {
    items.first().copied().unwrap_or_default()
}

#[unsafe_target_feature("sse2")]
fn only_lifetimes<'a, 'b: 'a>(a: &'a str, _b: &'b str) -> &'a str {
    a
}

#[unsafe_target_feature("sse2")]
#[allow(clippy::toplevel_ref_arg, clippy::redundant_pattern)]
fn patterns(mut acc: u32, _: u8, ref r: u32, whole @ _: u32) -> u32 {
    acc += *r + whole;
    acc
}

#[test]
fn generic_functions_and_patterns() {
    assert_eq!(first_of(&[3u8, 4, 5]), 3);
    assert_eq!(first_of::<u16, 0>(&[]), 0);
    assert_eq!(only_lifetimes("a", "b"), "a");
    assert_eq!(patterns(1, 0, 2, 3), 6);
}

/// Already `unsafe`: only the `target_feature` attribute is added.
#[unsafe_target_feature("avx2")]
unsafe fn horizontal_max(v: __m256i) -> i32 {
    let mut lanes = [0i32; 8];
    _mm256_storeu_si256(lanes.as_mut_ptr() as *mut __m256i, v);
    lanes.into_iter().max().unwrap()
}

#[test]
fn unsafe_function_keeps_its_shape() {
    if !is_x86_feature_detected!("avx2") {
        return;
    }
    // SAFETY: the CPU has AVX2.
    let max = unsafe { horizontal_max(_mm256_setr_epi32(1, 9, 3, 4, 5, 6, 7, 8)) };
    assert_eq!(max, 9);
}

/// Already `unsafe`, with `inline(always)` through nested `cfg_attr`s.
#[unsafe_target_feature("avx2")]
#[cfg_attr(all(), cfg_attr(any(), cold), cfg_attr(all(), inline(always)))]
unsafe fn first_lane(v: __m256i) -> i32 {
    _mm256_extract_epi32::<0>(v)
}

/// Already `unsafe`, with `inline(always)` as an inner attribute.
#[unsafe_target_feature("avx2")]
unsafe fn last_lane(v: __m256i) -> i32 {
    #![inline(always)]
    _mm256_extract_epi32::<7>(v)
}

// `inline(always)` as a macro substitutes it: a `meta` fragment, alone and inside a `cfg_attr`.
macro_rules! lane_getters {
    ($m:meta) => {
        #[unsafe_target_feature("avx2")]
        #[$m]
        unsafe fn second_lane(v: __m256i) -> i32 {
            _mm256_extract_epi32::<1>(v)
        }

        #[unsafe_target_feature("avx2")]
        #[cfg_attr(all(), $m)]
        unsafe fn third_lane(v: __m256i) -> i32 {
            _mm256_extract_epi32::<2>(v)
        }
    };
}

lane_getters!(inline(always));

// Inner attributes that the body's text does not show first: after a comment, and from a macro.
#[unsafe_target_feature("avx2")]
unsafe fn fifth_lane(v: __m256i) -> i32 {
    // A comment before the inner attribute: not a token, so the attribute still opens the body.
    #![inline(always)]
    _mm256_extract_epi32::<4>(v)
}

macro_rules! lane_getter_with_inner {
    ($($inner:tt)*) => {
        #[unsafe_target_feature("avx2")]
        unsafe fn sixth_lane(v: __m256i) -> i32 {
            $($inner)*
            _mm256_extract_epi32::<5>(v)
        }
    };
}

lane_getter_with_inner!(#![inline(always)]);

#[test]
fn unsafe_functions_with_inline_always() {
    if !is_x86_feature_detected!("avx2") {
        return;
    }
    let v = unsafe { _mm256_setr_epi32(1, 9, 3, 4, 5, 6, 7, 8) };
    // SAFETY: the CPU has AVX2.
    assert_eq!(unsafe { (first_lane(v), last_lane(v)) }, (1, 8));
    assert_eq!(unsafe { (second_lane(v), third_lane(v)) }, (9, 3));
    assert_eq!(unsafe { (fifth_lane(v), sixth_lane(v)) }, (5, 6));
}

// A test function under a feature set runs only where that feature is enabled at compile time.
#[unsafe_target_feature("sse2")]
#[test]
fn test_under_baseline_feature() {
    assert_eq!(sum_scalar(&[1, 2, 3]), 6);
}

#[unsafe_target_feature("sse,sse2")]
#[test]
fn test_under_several_features() {
    assert_eq!(sum_scalar(&[4]), 4);
}

#[unsafe_target_feature("sse2")]
fn r#match(r#in: u8) -> u8 {
    #![allow(unused_parens)]
    (r#in)
}

#[test]
fn raw_names_and_inner_attributes() {
    assert_eq!(r#match(7), 7);
}
