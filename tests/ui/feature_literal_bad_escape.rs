// A feature literal with an escape that the compiler rejects gets the compiler's own error and
// nothing else: the attributes neither panic nor add a message of their own.
use unsafe_target_feature::{unsafe_target_feature, unsafe_target_feature_specialize};

#[unsafe_target_feature("sse2,\x80")]
#[test]
fn guarded() {}

#[unsafe_target_feature("\u{D800}")]
fn surrogate() {}

#[unsafe_target_feature_specialize("sse2,\x80", "\u{D800}")]
mod copies {
    #[for_target_feature("\xff")]
    pub fn marked() {}
}

fn main() {}
