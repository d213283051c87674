// Uses of the attributes that they reject, in the crate root and in a submodule. Each message must
// reach the user as the attributes' own error, not as a failure to resolve `::core`.

use unsafe_target_feature::{unsafe_target_feature, unsafe_target_feature_specialize};

#[unsafe_target_feature("sse2")]
#[target_feature(enable = "sse2")]
fn second_feature_attribute() {}

pub mod inner {
    use unsafe_target_feature::unsafe_target_feature;

    #[unsafe_target_feature]
    pub fn no_argument() {}
}

#[unsafe_target_feature_specialize("sse2")]
fn not_a_module() {}
