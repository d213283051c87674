// `for_target_feature` markers take one string literal, and a specialised module cannot hold
// an item kept only as raw tokens (a function without a body).
use unsafe_target_feature::unsafe_target_feature_specialize;

#[unsafe_target_feature_specialize("sse2")]
mod empty_marker {
    #[for_target_feature()]
    pub fn f() {}
}

#[unsafe_target_feature_specialize("sse2")]
mod identifier_marker {
    #[for_target_feature(sse2)]
    pub fn f() {}
}

#[unsafe_target_feature_specialize("sse2")]
mod two_literals {
    #[for_target_feature("sse2", "avx2")]
    pub fn f() {}
}

#[unsafe_target_feature_specialize("sse2")]
mod group_after_literal {
    #[for_target_feature("sse2" (avx2))]
    pub fn f() {}
}

#[unsafe_target_feature_specialize("sse2")]
/// Documented.
pub mod bodiless {
    pub fn f() {}
    fn declared();
}

fn main() {}
