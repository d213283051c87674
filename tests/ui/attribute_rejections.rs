// Attributes the rewrite cannot place: an error at the attribute.
use unsafe_target_feature::unsafe_target_feature;

// A second feature attribute: name every feature in the attribute's string.
#[unsafe_target_feature("avx2")]
#[target_feature(enable = "fma")]
fn feature_attribute() {}

#[unsafe_target_feature("avx2")]
fn inner_attribute() {
    #![target_feature(enable = "fma")]
}

// Inside an annotated module, `cfg_attr` reaches the rewrite, which places each attribute inside
// it like one outside it: the error is at the one it cannot place.
#[unsafe_target_feature("avx2")]
mod m {
    #[cfg_attr(all(), cold, target_feature(enable = "fma"))]
    fn in_cfg_attr() {}

    #[cfg_attr(test, test)]
    fn conditional_test() {}
}

mod annotated {
    #[unsafe_target_feature::unsafe_target_feature("avx2")]
    mod inner {
        #[target_feature(enable = "fma")]
        pub fn by_hand() {}
    }
}

fn main() {}
