//! Generic parameters that nothing in a call lets the compiler infer: the wrapper's call of the
//! inner function must name them (`_impl_f::<T, N>(..)`), or the code does not compile. Each
//! function is checked against the same function written without the attribute.

#![cfg(any(target_arch = "x86", target_arch = "x86_64"))]
#![deny(warnings)]

use unsafe_target_feature::unsafe_target_feature;

/// The size of `T` times `N`, with `T` and `N` named only by the caller.
#[unsafe_target_feature("sse2")]
pub fn size_times<T, const N: usize>() -> usize {
    core::mem::size_of::<T>() * N
}

/// The same, without the attribute.
pub fn size_times_by_hand<T, const N: usize>() -> usize {
    core::mem::size_of::<T>() * N
}

/// A type with generic methods.
pub struct Sizes;

#[unsafe_target_feature("sse2")]
impl Sizes {
    /// The size of `T` plus `N`.
    pub fn size_plus<T, const N: usize>(&self) -> usize {
        core::mem::size_of::<T>() + N
    }

    /// The size of `T`, without a receiver.
    pub fn size_of<T>() -> usize {
        core::mem::size_of::<T>()
    }
}

/// Generic parameters of the impl block and of the method, none of them inferable from the call.
pub struct Pair<A, const M: usize>(core::marker::PhantomData<A>);

#[unsafe_target_feature("sse2")]
impl<A, const M: usize> Pair<A, M> {
    /// The sizes of `A` and `B`, times `M` and `N`.
    pub fn sizes<B, const N: usize>() -> usize {
        core::mem::size_of::<A>() * M + core::mem::size_of::<B>() * N
    }
}

#[test]
fn parameters_only_the_caller_names_reach_the_inner_function() {
    assert_eq!(size_times::<u32, 3>(), size_times_by_hand::<u32, 3>());
    assert_eq!(size_times::<u16, 5>(), 10);
    assert_eq!(Sizes.size_plus::<u64, 1>(), 9);
    assert_eq!(Sizes::size_of::<[u8; 7]>(), 7);
    assert_eq!(Pair::<u32, 2>::sizes::<u8, 3>(), 11);
}
