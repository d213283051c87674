//! Crate docs with "quotes" and a tab	here.
#![allow(dead_code)]

/// A documented function.
#[inline]
pub(crate) unsafe fn r#type<'a, T: Iterator<Item = Vec<u8>>, const N: usize>(x: &'a mut [T; N]) -> Option<&'a T>
where
    T: Clone + ?Sized,
{
    let v = x.iter().map(|t| t.clone()).collect::<Vec<_>>();
    if v.len() >= N && 1 < 2 { None } else { x.first() }
}

impl<T> Drop for Wrapper<T> where T: Fn() -> u8 {
    fn drop(&mut self) {}
}

mod inner {
    pub struct S<T> where T: Fn() -> u8 { f: T }
    const X: bool = 1 < 2;
    macro_rules! m { ($x:expr) => { $x + 1 }; }
    extern "C" { fn abs(x: i32) -> i32; }
    unsafe extern "C" { safe fn labs(x: i64) -> i64; }
}
