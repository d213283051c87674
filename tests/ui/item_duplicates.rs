// A name defined twice is reported at the user's items, as without the attributes: a function
// whose `for_target_feature` marker was lost in a specialized module, and two methods of one name.
use unsafe_target_feature::{unsafe_target_feature, unsafe_target_feature_specialize};

#[unsafe_target_feature_specialize("sse2", "avx2")]
mod simd {
    #[for_target_feature("avx2")]
    pub fn width() -> u32 {
        32
    }

    pub fn width() -> u32 {
        16
    }
}

pub struct Lanes;

#[unsafe_target_feature("sse2")]
impl Lanes {
    pub fn len(&self) -> usize {
        4
    }

    pub fn len(&self) -> usize {
        8
    }
}

fn main() {}
