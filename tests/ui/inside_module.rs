// A rejected function inside a module stands as an error in its place; the rest of the module
// compiles.
use unsafe_target_feature::unsafe_target_feature;

#[unsafe_target_feature("avx2")]
mod simd {
    pub struct Pair(pub u32, pub u32);

    pub fn sum(pair: &Pair) -> u32 {
        pair.0 + pair.1
    }

    #[target_feature(enable = "fma")]
    pub fn swap((a, b): (u32, u32)) -> (u32, u32) {
        (b, a)
    }
}

fn main() {
    assert_eq!(simd::sum(&simd::Pair(1, 2)), 3);
}
