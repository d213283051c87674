// Each rejected method stands as an error in its place; the rest of the impl block compiles.
use unsafe_target_feature::unsafe_target_feature;

struct S;

#[unsafe_target_feature("avx2")]
impl S {
    const ONE: u32 = 1;

    fn first(&self) -> u32 {
        Self::ONE
    }

    const fn rejected(&self) -> u32 {
        2
    }

    #[target_feature(enable = "fma")]
    fn also_rejected(&self) {}

    fn last(&self) -> u32 {
        3
    }
}

fn main() {
    let s = S;
    assert_eq!(s.first() + s.last(), 4);
}
