// Arguments that a macro substitutes: an error about one points at the fragment's tokens.
use unsafe_target_feature::{unsafe_target_feature, unsafe_target_feature_specialize};

macro_rules! annotated {
    ($feature:expr, $set:expr, $marker:expr) => {
        #[unsafe_target_feature($feature)]
        pub fn f() {}

        #[unsafe_target_feature_specialize("sse2", $set)]
        pub mod m {}

        #[unsafe_target_feature_specialize("sse2")]
        pub mod n {
            #[for_target_feature($marker)]
            pub fn g() {}
        }
    };
}

annotated!(1 + 1, avx2, b"sse2");

fn main() {}
