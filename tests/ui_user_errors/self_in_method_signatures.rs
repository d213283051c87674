// Limits of the output shapes around `Self`; each error points at the user's tokens. In the method
// shape, the local trait's declaration is generic over its implementor, so a constant of `Self`
// in an array length is a generic constant expression there.

use unsafe_target_feature::unsafe_target_feature;

#[derive(Clone, Copy)]
pub struct S(u32);

#[unsafe_target_feature("avx2")]
impl S {
    pub const N: usize = 4;

    // An associated constant of `Self` in the signature: write `S::N`.
    pub fn zeros(&self) -> [u8; Self::N] {
        [0; Self::N]
    }
}

impl S {
    // The attribute on one method without a receiver: the wrapper's inner function cannot see
    // the impl block's `Self`. Put the attribute on the impl block.
    #[unsafe_target_feature("avx2")]
    pub fn new() -> Self {
        S(0)
    }
}

fn main() {}
