//! Impl blocks under `#[unsafe_target_feature]`: methods go through a local trait.

#![cfg(any(target_arch = "x86", target_arch = "x86_64"))]

use std::ops::{Add, Mul};
use unsafe_target_feature::unsafe_target_feature;

#[cfg(target_arch = "x86")]
use std::arch::x86::*;
#[cfg(target_arch = "x86_64")]
use std::arch::x86_64::*;

/// Eight `f32` lanes.
#[derive(Clone, Copy, Debug, PartialEq)]
pub struct F32x8([f32; 8]);

#[unsafe_target_feature("avx2")]
impl Add for F32x8 {
    type Output = F32x8;
    fn add(self, rhs: F32x8) -> F32x8 {
        let mut out = [0f32; 8];
        unsafe {
            let a = _mm256_loadu_ps(self.0.as_ptr());
            let b = _mm256_loadu_ps(rhs.0.as_ptr());
            _mm256_storeu_ps(out.as_mut_ptr(), _mm256_add_ps(a, b));
        }
        F32x8(out)
    }
}

#[unsafe_target_feature("avx2")]
impl Mul for F32x8 {
    type Output = F32x8;
    fn mul(self, rhs: F32x8) -> F32x8 {
        let mut out = [0f32; 8];
        unsafe {
            let a = _mm256_loadu_ps(self.0.as_ptr());
            let b = _mm256_loadu_ps(rhs.0.as_ptr());
            _mm256_storeu_ps(out.as_mut_ptr(), _mm256_mul_ps(a, b));
        }
        F32x8(out)
    }
}

#[unsafe_target_feature("avx2")]
impl F32x8 {
    pub const LANES: usize = 8;

    pub fn splat(x: f32) -> Self {
        F32x8([x; 8])
    }

    pub fn dot(&self, other: &Self) -> f32 {
        (*self * *other).0.iter().sum()
    }
}

#[test]
fn operator_traits_and_dot_product() {
    if !is_x86_feature_detected!("avx2") {
        return;
    }
    let a = F32x8([1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0]);
    let b = F32x8::splat(2.0);
    assert_eq!((a + b).0, [3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0]);
    assert_eq!(a.dot(&b), 72.0);
    assert_eq!(F32x8::LANES, 8);
}

/// An `unsafe fn` whose `cfg_attr` adds `inline(always)` when its condition holds.
#[unsafe_target_feature("avx2")]
impl F32x8 {
    /// # Safety
    /// The CPU has AVX2.
    #[cfg_attr(all(), inline(always))]
    pub unsafe fn sum(&self) -> f32 {
        self.0.iter().sum()
    }

    /// # Safety
    /// The CPU has AVX2.
    #[cfg_attr(all(), cfg_attr(all(), must_use, inline(always)))]
    pub unsafe fn first(&self) -> f32 {
        self.0[0]
    }
}

#[test]
fn unsafe_method_with_inline_always_from_cfg_attr() {
    if !is_x86_feature_detected!("avx2") {
        return;
    }
    let a = F32x8([1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0]);
    // SAFETY: the CPU has AVX2.
    assert_eq!(unsafe { (a.sum(), a.first()) }, (36.0, 1.0));
}

pub struct View<'a, T, const N: usize> {
    items: &'a [T; N],
    cursor: usize,
}

#[unsafe_target_feature("sse2")]
impl<'a, T: Copy, const N: usize> View<'a, T, N>
where
    T: Default,
{
    pub fn new(items: &'a [T; N]) -> Self {
        View { items, cursor: 0 }
    }
    pub fn get(&self, i: usize) -> T {
        self.items.get(i).copied().unwrap_or_default()
    }
    pub fn advance(&mut self, _: usize) {
        self.cursor += 1;
    }
    pub fn items(&'a self) -> &'a [T; N] {
        self.items
    }
    pub fn into_cursor(self) -> usize {
        self.cursor
    }
    pub fn bumped(mut self) -> usize {
        self.cursor += 10;
        self.cursor
    }
    pub fn convert<U, const M: usize>(&self) -> [U; M]
    where
        U: From<T> + Copy + Default,
    {
        let mut out = [U::default(); M];
        for (o, i) in out.iter_mut().zip(self.items.iter()) {
            *o = U::from(*i);
        }
        out
    }
    pub fn iter(&'a self) -> impl Iterator<Item = T> + 'a {
        self.items.iter().copied()
    }
}

#[test]
fn generic_impl_with_receivers() {
    let data = [1u8, 2, 3];
    let mut view = View::new(&data);
    assert_eq!(view.get(1), 2);
    assert_eq!(view.get(9), 0);
    view.advance(0);
    assert_eq!(view.items().len(), 3);
    assert_eq!(view.convert::<u32, 2>(), [1u32, 2]);
    assert_eq!(view.iter().sum::<u8>(), 6);
    let copy = View {
        items: view.items,
        cursor: view.cursor,
    };
    assert_eq!(copy.bumped(), 11);
    assert_eq!(view.into_cursor(), 1);
}

pub trait Lanes {
    fn lanes(&self) -> usize;
    fn name() -> &'static str
    where
        Self: Sized;
}

macro_rules! impl_lanes {
    ($($t:ty => $n:expr),* $(,)?) => {
        $(
            #[unsafe_target_feature("sse2")]
            impl Lanes for $t {
                fn lanes(&self) -> usize {
                    $n
                }
                fn name() -> &'static str {
                    stringify!($t)
                }
            }
        )*
    };
}

impl_lanes!(u8 => 16, u32 => 4, [f64; 2] => 2);

#[test]
fn impls_generated_by_a_macro() {
    assert_eq!(0u8.lanes(), 16);
    assert_eq!(0u32.lanes(), 4);
    assert_eq!([0f64; 2].lanes(), 2);
    assert_eq!(<u32 as Lanes>::name(), "u32");
}
