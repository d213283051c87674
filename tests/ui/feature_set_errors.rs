// Feature names in the string: a space would be part of a name, so it is an error at the string
// that names the string to write; a feature the compiler does not know gets the compiler's own
// error, at the string. The item under `unsafe_target_feature` stays as written, and a feature set
// with a space makes no copy.
use unsafe_target_feature::{unsafe_target_feature, unsafe_target_feature_specialize};

#[unsafe_target_feature("avx2, fma")]
fn space() {}

#[unsafe_target_feature(" avx2 , fma")]
fn spaces() {}

#[unsafe_target_feature("avx3")]
fn unknown() {}

pub struct S;

#[unsafe_target_feature("avx3")]
impl S {
    pub fn method(&self) {}
}

#[unsafe_target_feature_specialize("sse2", "avx2, fma", "avx3")]
mod copies {
    pub fn f() {}
}

fn main() {
    space();
    spaces();
    unknown();
    S.method();
    copies_sse2::f();
}
