// A limit of the output shapes around `Self`; the error points at the user's tokens.

use unsafe_target_feature::unsafe_target_feature;

#[derive(Clone, Copy)]
pub struct S(u32);

impl S {
    // The attribute on one method without a receiver: the wrapper's inner function cannot see
    // the impl block's `Self`. Put the attribute on the impl block.
    #[unsafe_target_feature("avx2")]
    pub fn new() -> Self {
        S(0)
    }
}

fn main() {}
