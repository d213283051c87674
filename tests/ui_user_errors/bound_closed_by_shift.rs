// An error in the last bound of a generic list closed by `>>` points at that bound.
use unsafe_target_feature::unsafe_target_feature;

struct NotConvertible;

#[unsafe_target_feature("sse2")]
fn last_bound<T: AsRef<[u8]> + Into<NotConvertible>>(x: T) -> T {
    x
}

fn main() {
    last_bound(vec![1u8]);
}
