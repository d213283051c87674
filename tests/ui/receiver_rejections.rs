// Receivers: the attribute belongs on the impl block, and the receiver must be plain.
use unsafe_target_feature::unsafe_target_feature;

struct S;

impl S {
    #[unsafe_target_feature("avx2")]
    fn by_ref(&self) {}

    #[unsafe_target_feature("avx2")]
    fn by_value(mut self) {}
}

#[unsafe_target_feature("avx2")]
impl S {
    fn boxed(self: Box<Self>) {}

    fn receiver_attribute(#[allow(unused)] &self) {}

    fn parameter_attribute(&self, #[allow(unused)] x: u32) {}
}

fn main() {}
