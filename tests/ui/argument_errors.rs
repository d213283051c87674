// The argument of `unsafe_target_feature` must be exactly one string literal.
use unsafe_target_feature::unsafe_target_feature;

#[unsafe_target_feature]
fn bare() {}

#[unsafe_target_feature()]
fn empty() {}

#[unsafe_target_feature(avx2)]
fn identifier() {}

#[unsafe_target_feature(b"avx2")]
fn byte_string() {}

#[unsafe_target_feature(1)]
fn number() {}

#[unsafe_target_feature([avx2])]
fn group() {}

#[unsafe_target_feature("avx2", "fma")]
fn two_literals() {}

#[unsafe_target_feature("avx2",)]
fn trailing_comma() {}

#[unsafe_target_feature("avx2" (fma))]
fn group_after_literal() {}

// Only the argument is reported; the unsupported item is never looked at.
#[unsafe_target_feature(avx2)]
struct NotReached;

// The habit of `#[target_feature]`: the message writes the string.
#[unsafe_target_feature(enable = "avx2")]
fn enable() {}

// Several strings: the message writes the one string that names them all.
#[unsafe_target_feature("avx2", "fma", "bmi2")]
fn three_literals() {}

fn main() {}
