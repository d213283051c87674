//! Whole modules under `#[unsafe_target_feature]`, at any depth.

#![cfg(any(target_arch = "x86", target_arch = "x86_64"))]

use unsafe_target_feature::unsafe_target_feature;

#[unsafe_target_feature("avx2")]
pub mod simd {
    //! Kernels compiled for AVX2.

    #[cfg(target_arch = "x86")]
    use std::arch::x86::*;
    #[cfg(target_arch = "x86_64")]
    use std::arch::x86_64::*;

    pub const WIDTH: usize = 8;
    pub static NAME: &str = "avx2";

    macro_rules! lanes {
        () => {
            WIDTH
        };
    }

    #[derive(Clone, Copy, Debug, PartialEq, Eq)]
    pub struct I32x8(pub [i32; 8]);

    impl I32x8 {
        #[allow(clippy::should_implement_trait)]
        pub fn add(self, other: Self) -> Self {
            let mut out = [0i32; 8];
            unsafe {
                let a = _mm256_loadu_si256(self.0.as_ptr() as *const __m256i);
                let b = _mm256_loadu_si256(other.0.as_ptr() as *const __m256i);
                _mm256_storeu_si256(out.as_mut_ptr() as *mut __m256i, _mm256_add_epi32(a, b));
            }
            I32x8(out)
        }
    }

    pub fn width() -> usize {
        lanes!()
    }

    pub mod nested {
        pub mod deeper {
            pub fn twice(x: i32) -> i32 {
                super::super::I32x8([x; 8])
                    .add(super::super::I32x8([x; 8]))
                    .0[0]
            }
        }
    }

    pub mod declared_elsewhere_is_fine {}
}

/// The baseline feature set: its `#[test]` functions are compiled and run everywhere on x86.
#[unsafe_target_feature("sse2")]
mod baseline {
    #[cfg(target_arch = "x86")]
    use std::arch::x86::*;
    #[cfg(target_arch = "x86_64")]
    use std::arch::x86_64::*;

    pub fn add4(a: [i32; 4], b: [i32; 4]) -> [i32; 4] {
        let mut out = [0i32; 4];
        unsafe {
            let x = _mm_loadu_si128(a.as_ptr() as *const __m128i);
            let y = _mm_loadu_si128(b.as_ptr() as *const __m128i);
            _mm_storeu_si128(out.as_mut_ptr() as *mut __m128i, _mm_add_epi32(x, y));
        }
        out
    }

    #[cfg(test)]
    mod tests {
        use super::*;

        #[test]
        fn add_inside_the_module() {
            assert_eq!(add4([1, 2, 3, 4], [10, 20, 30, 40]), [11, 22, 33, 44]);
        }
    }
}

#[test]
fn module_items_pass_through_and_functions_run() {
    assert_eq!(simd::WIDTH, 8);
    assert_eq!(simd::NAME, "avx2");
    if is_x86_feature_detected!("avx2") {
        assert_eq!(simd::width(), 8);
        assert_eq!(simd::nested::deeper::twice(21), 42);
    }
}

/// Deeper than the rounds in which the bridge sends brace groups without their contents: the last
/// round sends everything, and the innermost impl and function are rewritten like the outer ones.
#[unsafe_target_feature("sse2")]
mod ten_deep {
    pub fn level() -> u32 {
        0
    }
    pub mod m1 {
        pub mod m2 {
            pub mod m3 {
                pub mod m4 {
                    pub mod m5 {
                        pub mod m6 {
                            pub mod m7 {
                                pub mod m8 {
                                    pub mod m9 {
                                        pub struct S(pub u32);
                                        impl S {
                                            pub fn get(&self) -> u32 {
                                                self.0
                                            }
                                        }
                                        pub fn level() -> u32 {
                                            9
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

#[test]
fn modules_deeper_than_the_opaque_rounds_are_rewritten() {
    use ten_deep::m1::m2::m3::m4::m5::m6::m7::m8::m9;
    assert_eq!(ten_deep::level(), 0);
    assert_eq!(m9::level(), 9);
    assert_eq!(m9::S(7).get(), 7);
}
