// Errors in parameter and return types are reported at the types as the user wrote them, once.
// The misspelt and the similar names are the crate's own, so that no message quotes the standard
// library's sources, which the compiler shows only where they are installed.

use unsafe_target_feature::unsafe_target_feature;

pub struct Text;

pub enum Choice<T> {
    Some(T),
    None,
}

#[unsafe_target_feature("avx2")]
pub fn unknown_type(text: Txet, _: u8) -> usize {
    let _ = text;
    0
}

#[unsafe_target_feature("avx2")]
pub fn unsized_parameter(bytes: [u8]) -> usize {
    bytes.len()
}

pub struct S;

#[unsafe_target_feature("avx2")]
impl S {
    pub fn too_many_arguments(&self, value: Choice<u8, u8>) -> bool {
        matches!(value, Choice::Some(_))
    }

    pub fn unknown_return(&self) -> Missing {
        todo!()
    }
}

fn main() {}
