// A lint on a parameter's name is reported once per parameter, at the pattern the user wrote, as
// without the attributes: not a second time for the wrapper or the local trait's declaration.
#![deny(non_snake_case)]
use unsafe_target_feature::unsafe_target_feature;

#[unsafe_target_feature("sse2")]
pub fn free(BadName: u32) -> u32 {
    BadName
}

pub struct S;

#[unsafe_target_feature("sse2")]
impl S {
    pub fn method(&self, OtherName: u32) -> u32 {
        OtherName
    }
}

fn main() {}
