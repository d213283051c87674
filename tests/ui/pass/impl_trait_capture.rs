// Before edition 2024, a method's `impl Trait` return type captures only the lifetimes it names.
// A method of an inherent impl keeps its inner function beside it in the impl, where it captures
// the same, so these build (a local trait's `impl Trait` would capture every lifetime of the impl
// and of `&self`: error[E0700]).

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
// 2024.
#[unsafe_target_feature("avx2")]
impl Counter {
    pub fn upto(&self) -> impl Iterator<Item = u8> {
        0..self.0
    }
}

fn main() {
    let data = [1, 2, 3];
    let upto = {
        let counter = Counter(2);
        counter.upto()
    };
    let odd: Vec<u8> = View { bytes: &data }.odd().collect();
    assert_eq!((odd, upto.collect::<Vec<_>>()), (vec![1, 3], vec![0, 1]));
}
