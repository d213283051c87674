// Errors in parameter and return types are reported at the types as the user wrote them, once.

use unsafe_target_feature::unsafe_target_feature;

#[unsafe_target_feature("avx2")]
pub fn unknown_type(text: Strng, _: u8) -> usize {
    text.len()
}

#[unsafe_target_feature("avx2")]
pub fn unsized_parameter(bytes: [u8]) -> usize {
    bytes.len()
}

pub struct S;

#[unsafe_target_feature("avx2")]
impl S {
    pub fn too_many_arguments(&self, value: Option<u8, u8>) -> bool {
        value.is_some()
    }

    pub fn unknown_return(&self) -> Missing {
        todo!()
    }
}

fn main() {}
