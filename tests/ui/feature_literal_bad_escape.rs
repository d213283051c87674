// A feature literal with an escape that the compiler rejects gets the compiler's own error and
// nothing else: the attributes neither panic nor add a message of their own. The item under
// `unsafe_target_feature` stays as written, so its uses still resolve; a feature set without a
// value makes no copy, and the other copies are made as usual.
use unsafe_target_feature::{unsafe_target_feature, unsafe_target_feature_specialize};

#[unsafe_target_feature("sse2,\x80")]
#[test]
fn guarded() {}

#[unsafe_target_feature("\u{D800}")]
fn surrogate(x: u32) -> u32 {
    x
}

pub struct S;

#[unsafe_target_feature("avx2,\x80")]
impl S {
    pub fn method(&self) {}
}

#[unsafe_target_feature_specialize("sse2", "avx2,\x80", "\u{D800}")]
mod copies {
    #[for_target_feature("\xff")]
    pub fn marked() {}

    // Only the set without a value may name it: not an error, and the `sse2` copy drops it.
    #[for_target_feature("avx2")]
    pub fn avx2_only() {}
}

fn main() {
    let _ = (surrogate(1), S.method(), copies_sse2::marked());
}
