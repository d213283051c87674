// `for_target_feature` markers are read on the direct items of a module under
// `unsafe_target_feature_specialize`: elsewhere the expansion names the marker and says where it
// stands; a misspelled one on a direct item is named with the marker it resembles; one without
// its parentheses says how it is written.
use unsafe_target_feature::{unsafe_target_feature, unsafe_target_feature_specialize};

pub struct Lanes;

#[unsafe_target_feature_specialize("sse2", "avx2")]
mod methods {
    impl super::Lanes {
        #[for_target_feature("avx2")]
        pub fn wide(&self) {}

        #[for_target_feature("sse2")]
        pub const WIDTH: usize = 4;

        #[for_target_feature("avx2")]
        pub unsafe fn wide_unchecked(&self) {}
    }

    mod deeper {
        #[for_target_feature("avx2")]
        pub struct Wide;
    }
}

#[unsafe_target_feature("avx2")]
mod not_specialized {
    #[for_target_feature("avx2")]
    pub struct Wide;
}

#[unsafe_target_feature_specialize("sse2", "avx2")]
mod misspelled {
    #[for_target_featrue("avx2")]
    pub fn wide() {}

    #[for_target_features("sse2")]
    pub fn narrow() {}
}

#[unsafe_target_feature_specialize("sse2")]
mod without_parentheses {
    #[for_target_feature = "sse2"]
    pub fn f() {}
}

#[unsafe_target_feature_specialize("sse2")]
#[for_target_feature("sse2")]
mod marked_itself {}

fn main() {}
