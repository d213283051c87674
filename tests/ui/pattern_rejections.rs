// Only identifier bindings and `_` can be passed on from the wrapper; other patterns are
// rejected at the whole parameter.
use unsafe_target_feature::unsafe_target_feature;

struct Point {
    x: u32,
    y: u32,
}

#[unsafe_target_feature("avx2")]
fn tuple((a, b): (u32, u32)) -> u32 {
    a + b
}

#[unsafe_target_feature("avx2")]
fn structure(Point { x, y }: Point) -> u32 {
    x + y
}

#[unsafe_target_feature("avx2")]
fn reference(ok: u32, &x: &u32) -> u32 {
    ok + x
}

// A pattern that a macro substitutes: at the pattern as written in the invocation.
macro_rules! pattern {
    ($p:pat) => {
        #[unsafe_target_feature("avx2")]
        fn substituted($p: (u32, u32)) -> u32 {
            0
        }
    };
}

pattern!((c, d));

fn main() {}
