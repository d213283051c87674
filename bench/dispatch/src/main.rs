//! Times dispatched calls of a small kernel against a direct call of the copy the dispatcher
//! chooses and against hand-written dispatch through a cached function pointer, on 8 and 4 096
//! `f32` elements, from code compiled without the copies' features. The variants run interleaved,
//! round by round, each starting one later every round, so that the machine's load falls on all
//! of them alike; the figures are medians of ns per call and of same-round ratios.
//!
//! `bench/dispatch.sh [ROUNDS]`

use std::hint::black_box;
use std::sync::atomic::{AtomicPtr, Ordering};
use std::time::Instant;

use unsafe_target_feature::unsafe_target_feature_specialize;

#[unsafe_target_feature_specialize("sse2", "avx2,fma", dispatch)]
mod kernels {
    /// The sum of `a[i] * b[i]`.
    pub fn dot(a: &[f32], b: &[f32]) -> f32 {
        a.iter().zip(b).map(|(x, y)| x * y).sum()
    }

    /// The sum of `a[i] * b[i]`, for any number type.
    pub fn dot_of<T>(a: &[T], b: &[T]) -> T
    where
        T: Copy + Default + std::ops::Add<Output = T> + std::ops::Mul<Output = T>,
    {
        a.iter()
            .zip(b)
            .fold(T::default(), |acc, (&x, &y)| acc + x * y)
    }
}

fn avx2_fma() -> bool {
    is_x86_feature_detected!("avx2") && is_x86_feature_detected!("fma")
}

// Hand-written dispatch: a function pointer in an atomic that starts out at a resolver, which
// detects the features, stores the chosen copy and calls it.
type Dot = fn(&[f32], &[f32]) -> f32;
static HAND: AtomicPtr<()> = AtomicPtr::new(hand_resolve as *mut ());

fn hand_resolve(a: &[f32], b: &[f32]) -> f32 {
    let chosen: Dot = if avx2_fma() {
        kernels_avx2_fma::dot
    } else {
        kernels_sse2::dot
    };
    HAND.store(chosen as *mut (), Ordering::Relaxed);
    chosen(a, b)
}

#[inline]
fn hand(a: &[f32], b: &[f32]) -> f32 {
    // SAFETY: HAND only ever holds a `Dot`.
    let f: Dot = unsafe { std::mem::transmute::<*mut (), Dot>(HAND.load(Ordering::Relaxed)) };
    f(a, b)
}

/// Nanoseconds per call of `f` over `calls` calls.
#[inline(never)]
fn time<F: FnMut() -> f32>(calls: usize, mut f: F) -> f64 {
    let start = Instant::now();
    for _ in 0..calls {
        black_box(f());
    }
    start.elapsed().as_nanos() as f64 / calls as f64
}

fn median(mut values: Vec<f64>) -> f64 {
    values.sort_by(|a, b| a.partial_cmp(b).unwrap());
    values[values.len() / 2]
}

fn main() {
    let rounds: usize = std::env::args()
        .nth(1)
        .and_then(|r| r.parse().ok())
        .unwrap_or(21);
    println!(
        "copy chosen: {}; {rounds} interleaved rounds",
        if avx2_fma() { "avx2,fma" } else { "sse2" }
    );
    for &len in &[8usize, 4096] {
        let a: Vec<f32> = (0..len).map(|i| (i % 7) as f32).collect();
        let b: Vec<f32> = (0..len).map(|i| (i % 5) as f32 - 2.0).collect();
        let calls = 4_000_000 / len.max(1) + 1000;
        let (a, b) = (&a[..], &b[..]);
        let avx2 = avx2_fma();
        let expected = kernels_sse2::dot(a, b);
        assert_eq!(kernels::dot(a, b), expected);
        assert_eq!(hand(a, b), expected);
        assert_eq!(kernels::dot_of(a, b), kernels_sse2::dot_of(a, b));
        let names = [
            "direct",
            "dispatched",
            "hand pointer",
            "generic direct",
            "generic dispatched",
        ];
        let mut samples: Vec<Vec<f64>> = vec![Vec::new(); names.len()];
        for round in 0..rounds + 1 {
            for i in 0..names.len() {
                let v = (round + i) % names.len();
                let ns = match v {
                    // The copy the dispatcher chooses, called directly: the choice is made
                    // outside the timed loop.
                    0 if avx2 => time(calls, || kernels_avx2_fma::dot(black_box(a), black_box(b))),
                    0 => time(calls, || kernels_sse2::dot(black_box(a), black_box(b))),
                    1 => time(calls, || kernels::dot(black_box(a), black_box(b))),
                    2 => time(calls, || hand(black_box(a), black_box(b))),
                    3 if avx2 => time(calls, || {
                        kernels_avx2_fma::dot_of::<f32>(black_box(a), black_box(b))
                    }),
                    3 => time(calls, || {
                        kernels_sse2::dot_of::<f32>(black_box(a), black_box(b))
                    }),
                    _ => time(calls, || kernels::dot_of(black_box(a), black_box(b))),
                };
                if round > 0 {
                    samples[v].push(ns); // the first round warms up
                }
            }
        }
        println!("\n{len} elements: median ns/call, and median same-round ratio");
        let ratio = |x: usize, y: usize| {
            median(
                samples[x]
                    .iter()
                    .zip(&samples[y])
                    .map(|(p, q)| p / q)
                    .collect(),
            )
        };
        for (v, name) in names.iter().enumerate() {
            let base = if v >= 3 { 3 } else { 0 };
            println!(
                "  {name:<20} {:>10.2} ns   {:.3}x {}",
                median(samples[v].clone()),
                ratio(v, base),
                names[base]
            );
        }
        println!("  dispatched / hand pointer: {:.3}x", ratio(1, 2));
    }
}
