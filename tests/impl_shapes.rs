//! Impls whose methods' signatures the local trait must say exactly: elided lifetimes in the impl
//! header and the bounds its references imply, `Self::Item` and `<Self as Trait>::Item`, unsized
//! and trait-object self types, trait parameters that default to `Self`, constants of `Self` in
//! array lengths, precise capturing, and macro calls whose input holds `Self` or `&`.
//! Each case is compiled twice, as written (`plain`) and under the attribute (`rewritten`); its
//! methods, called through their traits, must give the same results.

#![cfg(any(target_arch = "x86", target_arch = "x86_64"))]
#![deny(warnings)]
// Each case returns a tuple of its results, to compare in one assertion.
#![allow(clippy::type_complexity)]

#[macro_use]
mod common;

twice!(elided_in_header {
    use std::ops::Add;

    #[derive(Clone, Copy, Debug, PartialEq)]
    pub struct F(pub u32);

    impl Add<&F> for &F {
        type Output = F;
        fn add(self, o: &F) -> Self::Output {
            F(self.0 + o.0)
        }
    }

    impl Add<&mut F> for &&F {
        type Output = <Self as Add<F>>::Output;
        fn add(self, o: &mut F) -> <Self as Add<F>>::Output {
            o.0 += 1;
            self + *o
        }
    }

    impl Add<F> for &&F {
        type Output = F;
        fn add(self, o: F) -> F {
            F(self.0 * 10 + o.0)
        }
    }

    #[derive(Debug, PartialEq)]
    pub struct P(pub u8);
    #[derive(Debug, PartialEq)]
    pub struct E;

    impl TryFrom<&[u8]> for P {
        type Error = E;
        fn try_from(b: &[u8]) -> Result<Self, Self::Error> {
            b.first().map(|&x| P(x)).ok_or(E)
        }
    }

    pub struct Ref<'a, T: ?Sized>(pub &'a T);

    // `'_` in the self type, and a function pointer whose elided lifetime is its own.
    impl TryFrom<Ref<'_, [u8]>> for Box<dyn Fn(&u8) -> u8> {
        type Error = Self;
        fn try_from(r: Ref<'_, [u8]>) -> Result<Self, Self::Error> {
            let k = r.0.len() as u8;
            Ok(Box::new(move |x| x + k))
        }
    }

    // An inherent impl whose self type elides its lifetime, returning `Self`.
    impl Ref<'_, [u8]> {
        pub fn rest(&self) -> Self {
            Ref(&self.0[1..])
        }
    }

    pub fn run() -> (F, F, Result<P, E>, Result<P, E>, u8) {
        let (a, b) = (F(2), F(3));
        let mut c = F(4);
        let bytes = [1u8, 2];
        let fun = <Box<dyn Fn(&u8) -> u8>>::try_from(Ref(&bytes[..]).rest()).ok().unwrap();
        (&a + &b, &&a + &mut c, P::try_from(&[7u8, 1][..]), P::try_from(&[][..]), fun(&40))
    }
});

// An elided lifetime in the trait's arguments in front of a `Self` there, in a method that names
// an associated type of a supertrait: the local trait's header, which has the impl's trait as its
// supertrait, names a lifetime at the `&` and the self type for `Self`.
twice!(elided_before_self {
    pub trait Base {
        type Out;
    }
    pub trait Tr<T>: Base {
        fn f(&self, t: T) -> Self::Out;
    }

    pub struct G(pub u32);

    impl Base for G {
        type Out = u32;
    }

    impl Tr<&Self> for G {
        fn f(&self, t: &Self) -> Self::Out {
            self.0 * 100 + t.0
        }
    }

    pub fn run() -> u32 {
        G(3).f(&G(4))
    }
});

twice!(into_iterator_for_references {
    pub struct B(pub Vec<u8>);

    impl IntoIterator for &B {
        type Item = u8;
        type IntoIter = std::vec::IntoIter<u8>;
        fn into_iter(self) -> <Self as IntoIterator>::IntoIter {
            self.0.clone().into_iter()
        }
    }

    pub struct C(pub Vec<u16>);

    impl<'a> IntoIterator for &'a C {
        type Item = &'a u16;
        type IntoIter = std::slice::Iter<'a, u16>;
        fn into_iter(self) -> Self::IntoIter {
            self.0.iter()
        }
    }

    pub fn run() -> (Vec<u8>, u16) {
        let b = B(vec![3, 1, 2]);
        let c = C(vec![5, 6]);
        ((&b).into_iter().collect(), (&c).into_iter().sum())
    }
});

twice!(unsized_self_types {
    use std::ffi::OsStr;
    use std::path::Path;

    pub trait Label {
        fn label(&self) -> String;
    }
    impl Label for str {
        fn label(&self) -> String {
            format!("str of {}", self.len())
        }
    }
    impl Label for u8 {
        fn label(&self) -> String {
            format!("u8 {self}")
        }
    }

    pub trait Named {
        type Name;
        fn name(&self) -> Self::Name;
    }
    impl<T: ?Sized + Label> Named for T {
        type Name = String;
        fn name(&self) -> Self::Name {
            self.label()
        }
    }

    pub trait Ext {
        type Out;
        fn ext(&self) -> Self::Out;
        fn same(&self, other: &Self) -> bool;
        fn boxed(&self) -> Box<Self>;
    }
    impl Ext for Path {
        type Out = usize;
        fn ext(&self) -> Self::Out {
            self.components().count()
        }
        fn same(&self, other: &Self) -> bool {
            self == other
        }
        fn boxed(&self) -> Box<Self> {
            self.into()
        }
    }
    impl Ext for OsStr {
        type Out = Option<String>;
        fn ext(&self) -> <Self as Ext>::Out {
            self.to_str().map(str::to_uppercase)
        }
        fn same(&self, other: &Self) -> bool {
            self.len() == other.len()
        }
        fn boxed(&self) -> Box<Self> {
            self.into()
        }
    }

    pub trait Shape {
        fn area(&self) -> u32;
    }
    impl Shape for u32 {
        fn area(&self) -> u32 {
            self * self
        }
    }
    // A trait object self type: the declaration keeps `Self`, whose object lifetime is the
    // impl's (`'static`) also behind `&`.
    impl dyn Shape {
        pub fn both(&self, other: &Self) -> u32 {
            self.area() + other.area()
        }
        pub fn boxed(&self) -> Box<Self> {
            Box::new(self.area())
        }
    }

    pub fn run() -> (String, String, usize, bool, Option<String>, bool, usize, u32, u32) {
        let p = Path::new("a/b/c");
        let s = OsStr::new("xy");
        let shape: &dyn Shape = &3u32;
        (
            "abc".name(),
            5u8.name(),
            p.ext(),
            p.same(Path::new("a/b/c")),
            s.ext(),
            s.same(OsStr::new("zz")),
            p.boxed().ext() + s.boxed().len(),
            shape.both(&4u32),
            shape.boxed().area(),
        )
    }
});

twice!(parameters_defaulting_to_self {
    pub trait Combine<Rhs = Self> {
        type Out;
        fn combine(&self, other: &Rhs) -> Self::Out;
    }
    impl Combine for [u8; 4] {
        type Out = u32;
        fn combine(&self, other: &Self) -> Self::Out {
            self.iter().zip(other).map(|(a, b)| u32::from(a * b)).sum()
        }
    }
    impl Combine<u8> for str {
        type Out = usize;
        fn combine(&self, other: &u8) -> Self::Out {
            self.len() * usize::from(*other)
        }
    }

    pub trait Swap<Rhs = Self> {
        fn swap(self, other: Rhs) -> (Rhs, Option<Self>)
        where
            Self: Sized;
    }
    impl Swap for [u8; 4] {
        fn swap(self, other: Self) -> (Self, Option<Self>) {
            (other, Some(self))
        }
    }

    pub fn run() -> (u32, ([u8; 4], Option<[u8; 4]>), usize) {
        let a = [1u8, 2, 3, 4];
        (a.combine(&[2, 2, 2, 2]), a.swap([0; 4]), "abc".combine(&2))
    }
});

twice!(associated_items_in_signatures {
    pub struct S(pub u8);

    impl S {
        pub const N: usize = 3;
        pub fn zeros(&self) -> [u8; Self::N] {
            [self.0; Self::N]
        }
        pub fn parse(t: &str) -> Result<Self, std::num::ParseIntError> {
            t.parse().map(S)
        }
    }

    pub trait Width {
        const W: usize;
        fn ones(&self) -> [u8; 2];
        fn twos(&self) -> [u8; 2];
    }
    impl Width for S {
        const W: usize = 2;
        fn ones(&self) -> [u8; Self::W] {
            [1; Self::W]
        }
        // A block inside the brackets, which crosses to the core as one record.
        fn twos(&self) -> [u8; Self::W * { Self::W } / 2] {
            [2; Self::W]
        }
    }

    pub trait Lend {
        type Item<'b>
        where
            Self: 'b;
        fn lend<'b>(&'b self) -> Self::Item<'b>;
    }
    impl Lend for Vec<u8> {
        type Item<'b> = &'b [u8];
        fn lend<'b>(&'b self) -> Self::Item<'b> {
            &self[1..]
        }
    }
    // Self types with lifetimes: `Self: 'b` holds for the method's `&'b self`, but the
    // declaration cannot see that it holds for the self type written out.
    pub struct Window<'a>(pub &'a [u8]);
    impl<'a> Lend for Window<'a> {
        type Item<'b>
            = &'b [u8]
        where
            Self: 'b;
        fn lend<'b>(&'b self) -> Self::Item<'b> {
            &self.0[..1]
        }
    }
    // Without parameters, the self type written out meets `Self: 'b` and may be unsized.
    impl Lend for std::path::Path {
        type Item<'b>
            = usize
        where
            Self: 'b;
        fn lend(&self) -> Self::Item<'_> {
            self.components().count()
        }
    }
    pub struct Tail<'a>(pub &'a [u8]);
    impl Lend for Tail<'_> {
        type Item<'b>
            = Option<&'b u8>
        where
            Self: 'b;
        fn lend(&self) -> Self::Item<'_> {
            self.0.last()
        }
    }

    pub struct Sum(pub u32);
    impl Iterator for Sum {
        type Item = u32;
        fn next(&mut self) -> Option<Self::Item> {
            self.0 = self.0.checked_sub(1)?;
            Some(self.0)
        }
    }
    impl Sum {
        pub fn feed<I: Iterator<Item = <Self as Iterator>::Item>>(&mut self, i: I) -> u32
        where
            <Self as Iterator>::Item: Copy,
        {
            self.0 += i.sum::<u32>();
            self.0
        }
    }

    pub fn run() -> ([u8; 3], Option<u8>, ([u8; 2], [u8; 2]), Vec<u8>, u32, Vec<u32>, (Vec<u8>, Option<u8>, usize)) {
        let v = vec![1u8, 2, 3];
        let mut sum = Sum(1);
        let fed = sum.feed([1u32, 2].into_iter());
        (
            S(9).zeros(),
            S::parse("12").ok().map(|s| s.0),
            (S(0).ones(), S(0).twos()),
            v.lend().to_vec(),
            fed,
            sum.collect(),
            (
                Window(&v).lend().to_vec(),
                Tail(&v).lend().copied(),
                std::path::Path::new("a/b").lend(),
            ),
        )
    }
});

twice!(precise_capturing {
    pub struct W<'a>(pub &'a [u8]);

    impl<'a> W<'a> {
        pub fn it(&'a self) -> impl Iterator<Item = u8> + use<'a> {
            self.0.iter().copied()
        }
        pub fn owned(&self) -> impl Iterator<Item = u8> + use<'a> {
            self.0.iter().copied().rev()
        }
        pub fn with<T: Copy>(&self, t: T) -> impl Iterator<Item = (u8, T)> + use<'a, T> {
            self.0.iter().map(move |&x| (x, t))
        }
        // What the compiler suggests when an edition 2021 return type leaves out `'a`.
        pub fn odd(&self) -> impl Iterator<Item = u8> + '_ + use<'_, 'a> {
            self.0.iter().copied().filter(|b| b % 2 == 1)
        }
    }

    pub struct Counter(pub u8);

    impl Counter {
        // Without `use<>`, an edition 2021 `impl Trait` captures no lifetime; the local trait's
        // would capture the receiver's.
        pub fn upto(&self) -> impl Iterator<Item = u8> + use<> {
            0..self.0
        }
    }

    pub fn run() -> (Vec<u8>, Vec<u8>, Vec<(u8, char)>, Vec<u8>, Vec<u8>) {
        let bytes = [1u8, 2, 3];
        let w = W(&bytes);
        let owned = {
            let view = W(&bytes);
            view.owned()
        };
        let upto = {
            let c = Counter(3);
            c.upto()
        };
        let odd = w.odd().collect();
        (w.it().collect(), owned.collect(), w.with('x').collect(), upto.collect(), odd)
    }
});

twice!(associated_types_through_the_trait {
    use std::ops::{Add, Deref, DerefMut};

    pub struct Countdown(pub u8);

    impl Iterator for Countdown {
        type Item = u8;
        fn next(&mut self) -> Option<Self::Item> {
            let next: Self::Item = self.0.checked_sub(1)?;
            self.0 = next;
            Some(next)
        }
    }

    // `Item` is `Iterator`'s, a supertrait's.
    impl DoubleEndedIterator for Countdown {
        fn next_back(&mut self) -> Option<Self::Item> {
            let first: Option<Self::Item> = (self.0 > 0).then_some(0);
            self.0 = self.0.saturating_sub(1);
            first
        }
    }

    pub struct Boxed(pub Vec<u8>);

    impl Deref for Boxed {
        type Target = [u8];
        fn deref(&self) -> &Self::Target {
            &self.0
        }
    }

    impl DerefMut for Boxed {
        fn deref_mut(&mut self) -> &mut Self::Target {
            &mut self.0
        }
    }

    // Unsized when `T` is: `Self::Target` resolves through `DerefMut`, without `Sized`.
    pub struct Holder<T: ?Sized>(pub T);

    impl<T: ?Sized> Deref for Holder<T> {
        type Target = T;
        fn deref(&self) -> &Self::Target {
            &self.0
        }
    }

    impl<T: ?Sized> DerefMut for Holder<T> {
        fn deref_mut(&mut self) -> &mut Self::Target {
            &mut self.0
        }
    }

    // The workaround for a `?Sized` parameter and a trait parameter that defaults to `Self`.
    pub struct Wrap<T: ?Sized>(pub Box<T>);

    impl<T: ?Sized> Add<Wrap<T>> for Wrap<T> {
        type Output = Self;
        fn add(self, _: Self) -> Self::Output {
            let first: Self::Output = self;
            first
        }
    }

    #[derive(Debug, PartialEq)]
    pub struct N(pub u8);

    // `Add` defaults its parameter to `Self`, and the body names `Self::Output`.
    impl Add for N {
        type Output = Option<N>;
        fn add(self, other: N) -> Self::Output {
            let sum: Self::Output = self.0.checked_add(other.0).map(N);
            sum
        }
    }

    pub trait Label {
        type Text;
        fn label(&self) -> Self::Text;
    }
    impl Label for str {
        type Text = usize;
        fn label(&self) -> Self::Text {
            let n: Self::Text = self.len();
            n
        }
    }
    impl Label for [u16] {
        type Text = usize;
        fn label(&self) -> Self::Text {
            let n: Self::Text = self.len() * 2;
            n
        }
    }

    pub fn run() -> (Vec<u8>, Vec<u8>, Vec<u8>, Option<N>, Option<N>, (usize, usize)) {
        let mut b = Boxed(vec![1, 2]);
        b[0] = 7;
        let mut h: Box<Holder<[u8]>> = Box::new(Holder([1u8, 2]));
        h[1] = 9;
        b.0.extend_from_slice(&h);
        b.0.push(*(Wrap(Box::new(5u8)) + Wrap(Box::new(6u8))).0);
        (
            Countdown(3).collect(),
            Countdown(2).rev().collect(),
            b.to_vec(),
            N(1) + N(2),
            N(255) + N(1),
            ("abcd".label(), [1u16, 2, 3][..].label()),
        )
    }
});

// The references of each impl header imply bounds (`&'a K`: `K: 'a`) that the methods' bounds
// need.
twice!(bounds_implied_by_the_header {
    pub struct Pairs<K, V>(pub Vec<(K, V)>);

    impl<'a, K, V> Extend<(&'a K, &'a V)> for Pairs<K, V>
    where
        K: Copy,
        V: Copy,
    {
        fn extend<I: IntoIterator<Item = (&'a K, &'a V)>>(&mut self, iterable: I) {
            self.0.extend(iterable.into_iter().map(|(&k, &v)| (k, v)));
        }
    }

    pub struct Bag<T>(pub Vec<T>);

    impl<'a, T: Clone> FromIterator<&'a T> for Bag<T> {
        fn from_iter<I: IntoIterator<Item = &'a T>>(iter: I) -> Self {
            Bag(iter.into_iter().cloned().collect())
        }
    }

    pub trait Doubled: Sized {
        fn doubled(self) -> usize
        where
            Self: Copy;
    }

    // An elided lifetime of the self type, which `Self` in the where clause names.
    impl<T> Doubled for &Bag<T> {
        fn doubled(self) -> usize
        where
            Self: Copy,
        {
            let (x, y) = (self, self);
            x.0.len() + y.0.len()
        }
    }

    // A reference to a reference: `T: 'b` and `'b: 'a`.
    pub struct Nested<X>(pub X);

    impl<'a, 'b, T: Copy + Into<u32>> Nested<&'a &'b T> {
        pub fn get<U: From<&'a &'b T>>(&self) -> U {
            U::from(self.0)
        }
    }

    pub struct Peeled<'x>(pub u32, pub std::marker::PhantomData<&'x ()>);
    impl<'a, 'b, T: Copy + Into<u32>> From<&'a &'b T> for Peeled<'a> {
        fn from(t: &'a &'b T) -> Self {
            Peeled((**t).into(), std::marker::PhantomData)
        }
    }

    pub fn run() -> (Vec<(u8, char)>, Vec<u16>, usize, u32) {
        let mut pairs = Pairs(vec![(1, 'a')]);
        pairs.extend([(&2, &'b'), (&3, &'c')]);
        let bag: Bag<u16> = [4, 5].iter().collect();
        let both = (&bag).doubled();
        let seven = 7u8;
        let r = &seven;
        let got: Peeled<'_> = Nested(&r).get();
        (pairs.0, bag.0, both, got.0)
    }
});

// A macro call in a type is the macro's: `Self` and `&` in its input stay as written.
twice!(macro_calls_in_signatures {
    macro_rules! tok {
        (Self) => {
            SelfToken
        };
        (&) => {
            AndToken
        };
    }

    pub struct SelfToken;
    pub struct AndToken;
    #[derive(Debug, PartialEq)]
    pub struct Id(pub u8);

    impl From<tok![Self]> for Id {
        fn from(_: tok![Self]) -> Id {
            Id(1)
        }
    }

    pub trait Base<T> {
        type Out;
    }
    pub trait Tagged<T>: Base<T> {
        fn tag(&self) -> Self::Out;
    }
    impl Base<tok! {&}> for Id {
        type Out = u8;
    }
    // `Self::Out` is `Base`'s: the local trait takes `Tagged<tok![&]>` as a supertrait.
    impl Tagged<tok![&]> for Id {
        fn tag(&self) -> Self::Out {
            self.0 + 10
        }
    }

    pub fn run() -> (u8, u8) {
        let id = Id::from(SelfToken);
        (id.0, <Id as Tagged<AndToken>>::tag(&id))
    }
});

/// `impl Count for $t` where a macro substitutes the self type (an invisible group), with or
/// without the attribute.
macro_rules! count_for {
    ($t:ty $(, $features:tt)?) => {
        $(#[::unsafe_target_feature::unsafe_target_feature($features)])?
        impl Count for $t {
            type Unit = u8;
            fn count(&self) -> usize {
                let none: Self::Unit = 0;
                self.len() + usize::from(none)
            }
            fn unit(&self) -> Self::Unit {
                self.len() as u8 + 1
            }
        }
    };
}

/// The trait, its impls for three self types substituted by `count_for!`, and a run of them.
macro_rules! counted {
    ($($features:tt)?) => {
        pub trait Count {
            type Unit;
            fn count(&self) -> usize;
            fn unit(&self) -> Self::Unit;
        }
        count_for!([u8] $(, $features)?);
        count_for!(str $(, $features)?);
        count_for!(&[u16] $(, $features)?);
        pub fn run() -> (usize, u8, usize, u8) {
            let words: &[u16] = &[1, 2];
            ([0u8; 3][..].count(), "ab".unit(), words.count(), (&words).unit())
        }
    };
}

mod self_type_from_a_macro {
    pub mod plain {
        counted!();
    }
    pub mod rewritten {
        counted!("sse2");
    }
}

// The self types hold `&'a T` in `slice::Iter`, so their well-formedness says `T: 'a`, which the
// impl header proves and a signature naming the self type written out would not; so do
// `Nested`'s lifetimes.
twice!(bounds_implied_by_the_self_type {
    #[derive(Clone)]
    pub struct Slice<'a, T>(pub core::slice::Iter<'a, T>);

    impl<'a, T> Iterator for Slice<'a, T> {
        type Item = &'a T;
        fn next(&mut self) -> Option<Self::Item> {
            self.0.next()
        }
        fn fold<B, F>(self, init: B, f: F) -> B
        where
            F: FnMut(B, Self::Item) -> B,
        {
            self.0.fold(init, f)
        }
    }

    impl<T> DoubleEndedIterator for Slice<'_, T> {
        fn next_back(&mut self) -> Option<Self::Item> {
            self.0.next_back()
        }
        fn rfold<B, F>(self, init: B, f: F) -> B
        where
            F: FnMut(B, Self::Item) -> B,
        {
            self.0.rfold(init, f)
        }
    }

    pub trait Visit {
        fn visit<F: FnMut(&Self) -> usize>(&self, f: F) -> usize;
        fn twin(&self) -> Option<(Self, Self)>
        where
            Self: Sized + Clone;
    }

    impl<'a, T> Visit for Slice<'a, T> {
        fn visit<F: FnMut(&Self) -> usize>(&self, mut f: F) -> usize {
            f(self) + 1
        }
        fn twin(&self) -> Option<(Self, Self)>
        where
            Self: Sized + Clone,
        {
            Some((self.clone(), self.clone()))
        }
    }

    impl<'a, T: Copy> Slice<'a, T> {
        pub fn with<F>(self, f: F) -> usize
        where
            F: FnOnce(Self) -> usize,
        {
            f(self)
        }
        // `Peekable<I: Iterator>`: the inherent local trait does not know `Self: Iterator`.
        pub fn peeked(self) -> core::iter::Peekable<Self> {
            self.peekable()
        }
        pub fn again(&self) -> Option<Self>
        where
            Self: Clone,
        {
            Some(self.clone())
        }
    }

    // `&'a &'b u8` says `'b: 'a`.
    pub struct Nested<'a, 'b>(pub &'a &'b u8);

    impl<'a, 'b> Nested<'a, 'b> {
        pub fn with<F: FnOnce(Self) -> u8>(self, f: F) -> u8 {
            f(self)
        }
    }

    pub fn run() -> (u32, u32, Vec<u32>, usize, usize, usize, usize, u8) {
        let v = [1u32, 2, 3, 4];
        let s = || Slice(v.iter());
        let sum = Iterator::fold(s(), 0, |a, x| a + x);
        let rev = DoubleEndedIterator::rfold(s(), 0, |a, x| a * 10 + x);
        let back = vec![*s().next_back().unwrap(), *s().next().unwrap()];
        let twins = Visit::twin(&s()).map_or(0, |(a, b)| a.count() + b.count());
        let again = s().again().map_or(0, Iterator::count) + s().peeked().count();
        let byte = &7u8;
        let nested = Nested(&byte).with(|n| **n.0);
        (
            sum,
            rev,
            back,
            Visit::visit(&s(), |x| x.0.len()),
            twins,
            s().with(Iterator::count),
            again,
            nested,
        )
    }
});

#[test]
fn elided_lifetimes_of_the_impl_header() {
    use elided_in_header::*;
    let expect = (
        plain::F(5),
        plain::F(25),
        Ok(plain::P(7)),
        Err(plain::E),
        41,
    );
    assert_eq!(plain::run(), expect);
    let (a, b, c, d, e) = rewritten::run();
    assert_eq!(
        (a.0, b.0, c.map(|p| p.0).ok(), d.is_err(), e),
        (5, 25, Some(7), true, 41)
    );
}

#[test]
fn elided_lifetime_in_front_of_self_in_the_traits_arguments() {
    use elided_before_self::*;
    assert_eq!(plain::run(), 304);
    assert_eq!(rewritten::run(), 304);
}

#[test]
fn into_iterator_for_references() {
    use into_iterator_for_references::*;
    assert_eq!(plain::run(), (vec![3, 1, 2], 11));
    assert_eq!(rewritten::run(), plain::run());
}

#[test]
fn unsized_self_types() {
    use unsized_self_types::*;
    let expect = (
        "str of 3".to_string(),
        "u8 5".to_string(),
        3,
        true,
        Some("XY".to_string()),
        true,
        5,
        25,
        81,
    );
    assert_eq!(plain::run(), expect);
    assert_eq!(rewritten::run(), expect);
}

#[test]
fn parameters_defaulting_to_self() {
    use parameters_defaulting_to_self::*;
    assert_eq!(plain::run(), (20, ([0; 4], Some([1, 2, 3, 4])), 6));
    assert_eq!(rewritten::run(), plain::run());
}

#[test]
fn associated_items_in_signatures() {
    use associated_items_in_signatures::*;
    assert_eq!(
        plain::run(),
        (
            [9; 3],
            Some(12),
            ([1; 2], [2; 2]),
            vec![2, 3],
            4,
            vec![3, 2, 1, 0],
            (vec![1], Some(3), 2)
        )
    );
    assert_eq!(rewritten::run(), plain::run());
}

#[test]
fn precise_capturing() {
    use precise_capturing::*;
    let expect = (
        vec![1, 2, 3],
        vec![3, 2, 1],
        vec![(1, 'x'), (2, 'x'), (3, 'x')],
        vec![0, 1, 2],
        vec![1, 3],
    );
    assert_eq!(plain::run(), expect);
    assert_eq!(rewritten::run(), expect);
}

#[test]
fn associated_types_through_the_trait() {
    use associated_types_through_the_trait::*;
    let expect = (
        vec![2, 1, 0],
        vec![0, 0],
        vec![7, 2, 1, 9, 5],
        Some(plain::N(3)),
        None,
        (4, 6),
    );
    assert_eq!(plain::run(), expect);
    let (a, b, c, d, e, f) = rewritten::run();
    assert_eq!(
        (a, b, c, d.map(|n| n.0), e.is_none(), f),
        (
            vec![2, 1, 0],
            vec![0, 0],
            vec![7, 2, 1, 9, 5],
            Some(3),
            true,
            (4, 6)
        )
    );
}

#[test]
fn self_type_from_a_macro() {
    use self_type_from_a_macro::*;
    assert_eq!(plain::run(), (3, 3, 2, 3));
    assert_eq!(rewritten::run(), plain::run());
}

#[test]
fn bounds_implied_by_the_header() {
    use bounds_implied_by_the_header::*;
    assert_eq!(
        plain::run(),
        (vec![(1, 'a'), (2, 'b'), (3, 'c')], vec![4, 5], 4, 7)
    );
    assert_eq!(rewritten::run(), plain::run());
}

#[test]
fn macro_calls_in_signatures() {
    use macro_calls_in_signatures::*;
    assert_eq!(plain::run(), (1, 11));
    assert_eq!(rewritten::run(), plain::run());
}

#[test]
fn bounds_implied_by_the_self_type() {
    use bounds_implied_by_the_self_type::*;
    assert_eq!(plain::run(), (10, 4321, vec![4, 1], 5, 8, 4, 8, 7));
    assert_eq!(rewritten::run(), plain::run());
}

twice!(self_paths_the_syntax_hides {
    use std::ops::Add;

    #[derive(Clone, Copy, Debug, PartialEq)]
    pub struct F(pub u32);

    // Written outside the impl, so the attribute sees only its call.
    macro_rules! output {
        () => {
            Self::Output
        };
    }

    impl Add for F {
        type Output = F;
        fn add(self, o: F) -> output!() {
            let sum: output!() = F(self.0 + o.0);
            sum
        }
    }

    impl Add<u32> for F {
        type Output = F;
        fn add(self, o: u32) -> <Self>::Output {
            F(self.0 + o * 2)
        }
    }

    // Only the body's macro call writes `Self::Output`: its text spells no `Self`.
    impl std::ops::Sub for F {
        type Output = F;
        fn sub(self, o: F) -> F {
            let difference: output!() = F(self.0 - o.0);
            difference
        }
    }

    pub struct Count(pub u8);

    impl Iterator for Count {
        type Item = u8;
        fn next(&mut self) -> Option<<Self>::Item> {
            let n: <Self>::Item = self.0.checked_sub(1)?;
            self.0 = n;
            Some(n)
        }
    }

    pub trait Width {
        type ID: From<u8> + Into<u32>;
    }

    pub trait Lanes: Width {
        type V128;
        fn lanes(&self) -> u32;
    }

    pub struct W;

    impl Width for W {
        type ID = u16;
    }

    // Associated types in capitals: one the impl declares, one of a supertrait that the syntax
    // shows to be a type.
    impl Lanes for W {
        type V128 = [u32; 4];
        fn lanes(&self) -> u32 {
            let v: Self::V128 = [1, 2, 3, 4];
            let id = Self::ID::from(5u8);
            let id: u32 = id.into();
            v.iter().sum::<u32>() + id
        }
    }

    pub fn run() -> (F, F, F, Vec<u8>, u32) {
        (
            F(1) + F(2),
            F(3) + 4,
            F(9) - F(4),
            Count(3).collect(),
            W.lanes(),
        )
    }
});

#[test]
fn self_paths_the_syntax_hides() {
    use self_paths_the_syntax_hides::*;
    let (a, b, c, d, e) = plain::run();
    assert_eq!((a.0, b.0, c.0, d, e), (3, 11, 5, vec![2, 1, 0], 15));
    let (a, b, c, d, e) = rewritten::run();
    assert_eq!((a.0, b.0, c.0, d, e), (3, 11, 5, vec![2, 1, 0], 15));
}

// A trait whose where clause bounds an associated type of its supertrait: the local trait cannot
// take it as a supertrait without that bound (error[E0277]), so the body names the type through
// the supertrait that defines it, which needs no supertrait of the local trait.
twice!(supertrait_types_behind_where_clauses {
    pub trait ArrayLength {
        const U64: u64;
    }
    pub trait IsLess {}
    pub struct U64s;
    impl ArrayLength for U64s {
        const U64: u64 = 64;
    }
    impl IsLess for U64s {}

    pub trait BlockSizeUser {
        type BlockSize: ArrayLength;
    }
    pub trait VariableOutputCore: BlockSizeUser
    where
        Self::BlockSize: IsLess,
    {
        fn block_bits(&self) -> u64;
    }

    pub struct Core;
    impl BlockSizeUser for Core {
        type BlockSize = U64s;
    }
    impl VariableOutputCore for Core {
        fn block_bits(&self) -> u64 {
            <Self as BlockSizeUser>::BlockSize::U64 * 8
        }
    }

    pub fn run() -> u64 {
        Core.block_bits()
    }
});

#[test]
fn supertrait_types_behind_where_clauses() {
    use supertrait_types_behind_where_clauses::*;
    assert_eq!(plain::run(), 512);
    assert_eq!(rewritten::run(), plain::run());
}

// Methods of inherent impls returning `impl Trait`, which in this edition captures only the
// lifetimes its bounds name: the inner function sits beside the method and captures the same.
twice!(impl_trait_of_inherent_methods {
    pub struct V<'a>(pub &'a [u8]);

    impl<'a> V<'a> {
        pub fn odd(&self) -> impl Iterator<Item = u8> + '_ {
            self.0.iter().copied().filter(|x| x % 2 == 1)
        }
    }

    pub struct Up(pub u8);

    impl Up {
        pub fn upto(&self) -> impl Iterator<Item = u8> {
            0..self.0
        }

        #[cfg(all())]
        #[allow(clippy::let_and_return)]
        pub fn pairs<T: Copy>(&self, t: T, _: u8) -> impl Iterator<Item = (u8, T)> {
            #![allow(clippy::redundant_closure)]
            let pairs = (0..self.0).map(move |i| (i, t));
            pairs
        }
    }

    pub fn run() -> (Vec<u8>, Vec<u8>, Vec<(u8, char)>) {
        let data = [1, 2, 3, 5];
        let odd = V(&data).odd().collect();
        // The iterators outlive the values they came from: they capture no lifetime of `&self`.
        let upto = {
            let up = Up(3);
            up.upto()
        };
        let pairs = {
            let up = Up(2);
            up.pairs('x', 0)
        };
        (odd, upto.collect(), pairs.collect())
    }
});

#[test]
fn impl_trait_of_inherent_methods() {
    use impl_trait_of_inherent_methods::*;
    assert_eq!(
        plain::run(),
        (vec![1, 3, 5], vec![0, 1, 2], vec![(0, 'x'), (1, 'x')])
    );
    assert_eq!(rewritten::run(), plain::run());
}

// A reference in a method's bounds whose type the self type bounds (`&'a Q` with `KeyOrRef<'a,
// K, Q>` holding a `&'a Q`): the local trait states `Q: 'a`, which the declaration cannot see.
twice!(references_in_method_bounds {
    pub enum KeyOrRef<'a, K, Q: ?Sized> {
        Borrowed(&'a Q),
        Owned(K),
    }

    impl<'a, K, Q: ?Sized> KeyOrRef<'a, K, Q> {
        pub fn into_owned(self) -> K
        where
            K: From<&'a Q>,
        {
            match self {
                Self::Borrowed(borrowed) => borrowed.into(),
                Self::Owned(owned) => owned,
            }
        }
    }

    pub fn run() -> (String, String) {
        (
            KeyOrRef::<String, str>::Borrowed("a").into_owned(),
            KeyOrRef::<String, str>::Owned("b".to_string()).into_owned(),
        )
    }
});

#[test]
fn references_in_method_bounds() {
    use references_in_method_bounds::*;
    assert_eq!(plain::run(), ("a".to_string(), "b".to_string()));
    assert_eq!(rewritten::run(), plain::run());
}
