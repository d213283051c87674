// Receivers: the attribute belongs on the impl block.
use unsafe_target_feature::unsafe_target_feature;

struct S;

impl S {
    #[unsafe_target_feature("avx2")]
    fn by_ref(&self) {}

    #[unsafe_target_feature("avx2")]
    fn by_value(mut self) {}
}

fn main() {}
