// Malformed argument lists of `unsafe_target_feature_specialize`: one error each, the module
// disappears.
use unsafe_target_feature::unsafe_target_feature_specialize;

#[unsafe_target_feature_specialize(sse2)]
mod identifier {}

#[unsafe_target_feature_specialize(1)]
mod number {}

#[unsafe_target_feature_specialize(b"sse2")]
mod byte_string {}

#[unsafe_target_feature_specialize(["sse2"])]
mod group {}

#[unsafe_target_feature_specialize(,)]
mod lone_comma {}

#[unsafe_target_feature_specialize("sse2",, "avx2")]
mod two_commas {}

#[unsafe_target_feature_specialize("sse2" "avx2")]
mod missing_comma {}

#[unsafe_target_feature_specialize("sse2" conditional("avx2", x))]
mod missing_comma_before_conditional {}

#[unsafe_target_feature_specialize(conditional "avx2")]
mod conditional_without_group {}

#[unsafe_target_feature_specialize(conditional, "avx2")]
mod conditional_then_comma {}

#[unsafe_target_feature_specialize(conditional["avx2", x])]
mod conditional_brackets {}

#[unsafe_target_feature_specialize("sse2", conditional)]
mod conditional_last {}

#[unsafe_target_feature_specialize(conditional())]
mod conditional_empty {}

#[unsafe_target_feature_specialize(conditional(avx2, x))]
mod conditional_identifier {}

#[unsafe_target_feature_specialize(conditional("avx2"))]
mod conditional_no_comma {}

#[unsafe_target_feature_specialize(conditional("avx2" x))]
mod conditional_token_after_literal {}

#[unsafe_target_feature_specialize(r#conditional("avx2", x))]
mod raw_keyword {}

fn main() {}
