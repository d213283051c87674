// Before edition 2024, a method's `impl Trait` return type captures only the lifetimes it names,
// while the local trait's declaration captures every lifetime in scope. The error points at the
// attribute and the impl block's lifetime; name the lifetimes (see the README's Limitations).

use unsafe_target_feature::unsafe_target_feature;

pub struct View<'a> {
    bytes: &'a [u8],
}

#[unsafe_target_feature("avx2")]
impl<'a> View<'a> {
    pub fn odd(&self) -> impl Iterator<Item = u8> + '_ {
        self.bytes.iter().copied().filter(|b| b % 2 == 1)
    }
}

fn main() {}
