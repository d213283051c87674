// The compiler resolves `cfg_attr` before the attribute runs: a false one is gone and a true one
// leaves an attribute that the wrapper accepts.
use unsafe_target_feature::unsafe_target_feature;

#[unsafe_target_feature("sse2")]
#[cfg_attr(any(), cold)]
#[cfg_attr(all(), allow(clippy::needless_return))]
fn one() -> u32 {
    return 1;
}

fn main() {
    assert_eq!(one(), 1);
}
