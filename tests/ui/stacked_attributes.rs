// An impl block or module inside an annotated module, or an annotated item that carries a second
// attribute of this crate, is rejected at that attribute, as a function is: compiled as it stood,
// the user's bodies would keep only the outer features.
use unsafe_target_feature::{unsafe_target_feature, unsafe_target_feature_specialize};

pub struct Lanes;

#[unsafe_target_feature("sse2")]
mod outer {
    #[unsafe_target_feature("avx2")]
    impl super::Lanes {
        pub fn wide(&self) {}
    }

    #[unsafe_target_feature::unsafe_target_feature("avx2")]
    mod inner {
        pub fn wide() {}
    }

    #[unsafe_target_feature_specialize("avx2")]
    mod copies {
        pub fn wide() {}
    }

    #[cfg_attr(all(), unsafe_target_feature("avx2"))]
    mod conditional {
        pub fn wide() {}
    }

    #[unsafe_target_feature("avx2")]
    pub fn wide() {}
}

#[unsafe_target_feature("sse2")]
#[unsafe_target_feature("avx2")]
impl Lanes {
    pub fn narrow(&self) {}
}

#[unsafe_target_feature_specialize("sse2")]
#[unsafe_target_feature("avx2")]
mod specialized {
    pub fn narrow() {}
}

fn main() {}
