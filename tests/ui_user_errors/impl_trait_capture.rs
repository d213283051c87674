// Before edition 2024, a method's `impl Trait` return type captures only the lifetimes it names,
// while the local trait's `impl Trait` captures every lifetime of the trait and so the impl's,
// which its self type holds. The error points at the method and the impl block's lifetime; the
// compiler's hint, `+ use<'_, 'a>`, mends it (see the README's Limitations).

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

pub struct Counter(u8);

// The same for the receiver's lifetime, which this return type does not capture before edition
// 2024 but the local trait's does; `+ use<>` says what the wrapper means.
#[unsafe_target_feature("avx2")]
impl Counter {
    pub fn upto(&self) -> impl Iterator<Item = u8> {
        0..self.0
    }
}

fn main() {}
