// Without a feature set no copy would stand in the module's place, and the module with every item
// in it would be gone: the attribute is an error instead.
use unsafe_target_feature::unsafe_target_feature_specialize;

#[unsafe_target_feature_specialize()]
mod empty_parentheses {
    pub fn f() {}
}

#[unsafe_target_feature_specialize]
mod bare {
    pub fn f() {}
}

fn main() {}
