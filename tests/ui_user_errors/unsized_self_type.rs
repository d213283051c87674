// The limits of telling sized from unsized self types by their syntax (see the README's
// Limitations). A method whose body names an associated type through `Self::` makes the impl's
// trait a supertrait of the local trait, and `Sized` with it unless the self type may be unsized:
// - an unsized named type such as `Path` (here `Bytes`) gets `Sized`: write `<Self as Ext>::Out`
//   in the body;
// - a type holding a `?Sized` parameter does not, while a trait's parameter that defaults to
//   `Self`, as `Add`'s does (here `Combine`'s), needs it: write it out, `Combine<Wrapper<T>>`.
// The types and traits are the crate's own, so that no message quotes the standard library's
// sources, which the compiler shows only where they are installed.

use unsafe_target_feature::unsafe_target_feature;

pub struct Bytes([u8]);

pub trait Combine<Rhs = Self> {
    type Output;
    fn combine(self, rhs: Rhs) -> Self::Output;
}

pub trait Ext {
    type Out;
    fn ext(&self) -> Self::Out;
}

#[unsafe_target_feature("avx2")]
impl Ext for Bytes {
    type Out = usize;
    fn ext(&self) -> Self::Out {
        let n: Self::Out = self.0.len();
        n
    }
}

pub struct Wrapper<T: ?Sized>(Box<T>);

#[unsafe_target_feature("avx2")]
impl<T: ?Sized> Combine for Wrapper<T> {
    type Output = Self;
    fn combine(self, _: Self) -> Self::Output {
        let sum: Self::Output = self;
        sum
    }
}

fn main() {}
