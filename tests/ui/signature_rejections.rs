// Safe functions that cannot become a wrapper around an inner `unsafe` function.
use unsafe_target_feature::unsafe_target_feature;

#[unsafe_target_feature("avx2")]
fn variadic(x: u32, _: ...) {}

struct S;

// A method goes through a local trait, which cannot declare a `const fn`.
#[unsafe_target_feature("avx2")]
impl S {
    pub const fn constant(&self) -> u32 {
        1
    }
}

fn main() {}
