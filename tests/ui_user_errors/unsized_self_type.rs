// The limits of telling sized from unsized self types by their syntax (see the README's
// Limitations). A method whose body names an associated type through `Self::` makes the impl's
// trait a supertrait of the local trait, and `Sized` with it unless the self type may be unsized:
// - an unsized named type such as `Path` gets `Sized`: write `<Self as Ext>::Out` in the body;
// - a type holding a `?Sized` parameter does not, while `Add`'s parameter defaults to `Self`:
//   write it out, `Add<Wrapper<T>>`.

use std::path::Path;
use unsafe_target_feature::unsafe_target_feature;

pub trait Ext {
    type Out;
    fn ext(&self) -> Self::Out;
}

#[unsafe_target_feature("avx2")]
impl Ext for Path {
    type Out = usize;
    fn ext(&self) -> Self::Out {
        let n: Self::Out = self.as_os_str().len();
        n
    }
}

pub struct Wrapper<T: ?Sized>(Box<T>);

#[unsafe_target_feature("avx2")]
impl<T: ?Sized> std::ops::Add for Wrapper<T> {
    type Output = Self;
    fn add(self, _: Self) -> Self::Output {
        let sum: Self::Output = self;
        sum
    }
}

fn main() {}
