//! Expansion viewer fixture: attributes at several depths, two of them with errors.

use unsafe_target_feature::{unsafe_target_feature, unsafe_target_feature_specialize};

mod outer {
    pub mod inner {
        /// Adds with AVX2 enabled.
        #[unsafe_target_feature("avx2")]
        pub fn add(a: u32, b: u32) -> u32 {
            a.wrapping_add(b)
        }
    }

    pub struct Lanes(pub [u32; 8]);

    #[unsafe_target_feature::unsafe_target_feature("avx2")]
    impl Lanes {
        pub fn sum(&self) -> u32 {
            self.0.iter().sum()
        }
    }
}

pub fn caller() -> u32 {
    #[unsafe_target_feature("sse2")]
    fn local(x: u32) -> u32 {
        x + 1
    }
    let swapped = {
        #[unsafe_target_feature("sse2")]
        fn swap_pair(pair: (u32, u32), ...) -> (u32, u32) {
            (pair.1, pair.0)
        }
        swap_pair((1, 2))
    };
    local(swapped.0)
}

#[unsafe_target_feature_specialize("sse2", "avx2")]
mod kernels {
    pub fn double(x: u32) -> u32 {
        x * 2
    }
}

#[unsafe_target_feature(avx2)]
fn unquoted() {}
