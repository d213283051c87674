//! Dot product of two `f32` vectors, specialized for SSE2 and AVX2, behind a generated dispatcher.
//!
//! Runs the dispatcher, every copy the CPU supports and the scalar reference, checks that they
//! agree, and prints how fast each was and which copy the dispatcher runs.
//!
//! Run with `cargo run --release --example dot_product`.

#[cfg(target_arch = "x86_64")]
mod kernels {
    use unsafe_target_feature::unsafe_target_feature_specialize;

    // `dispatch` adds the module `dot` beside the copies `dot_sse2` and `dot_avx2_fma`: its safe
    // `dot` runs the best copy this CPU supports.
    #[unsafe_target_feature_specialize("sse2", "avx2,fma", dispatch)]
    pub mod dot {
        use std::arch::x86_64::*;

        /// The sum of `a[i] * b[i]`; both slices have the same length.
        #[for_target_feature("sse2")]
        pub fn dot(a: &[f32], b: &[f32]) -> f32 {
            let n = a.len().min(b.len()) / 4 * 4;
            let mut acc = _mm_setzero_ps();
            let mut i = 0;
            while i < n {
                // SAFETY: i + 4 <= n <= both lengths.
                let (x, y) = unsafe {
                    (
                        _mm_loadu_ps(a.as_ptr().add(i)),
                        _mm_loadu_ps(b.as_ptr().add(i)),
                    )
                };
                acc = _mm_add_ps(acc, _mm_mul_ps(x, y));
                i += 4;
            }
            let mut lanes = [0f32; 4];
            // SAFETY: `lanes` holds four floats.
            unsafe { _mm_storeu_ps(lanes.as_mut_ptr(), acc) };
            lanes.iter().sum::<f32>() + tail(&a[n..], &b[n..])
        }

        /// The sum of `a[i] * b[i]`; both slices have the same length.
        #[for_target_feature("avx2")]
        #[for_target_feature("fma")]
        pub fn dot(a: &[f32], b: &[f32]) -> f32 {
            let n = a.len().min(b.len()) / 8 * 8;
            let mut acc = _mm256_setzero_ps();
            let mut i = 0;
            while i < n {
                // SAFETY: i + 8 <= n <= both lengths.
                let (x, y) = unsafe {
                    (
                        _mm256_loadu_ps(a.as_ptr().add(i)),
                        _mm256_loadu_ps(b.as_ptr().add(i)),
                    )
                };
                acc = _mm256_fmadd_ps(x, y, acc);
                i += 8;
            }
            let mut lanes = [0f32; 8];
            // SAFETY: `lanes` holds eight floats.
            unsafe { _mm256_storeu_ps(lanes.as_mut_ptr(), acc) };
            lanes.iter().sum::<f32>() + tail(&a[n..], &b[n..])
        }

        fn tail(a: &[f32], b: &[f32]) -> f32 {
            a.iter().zip(b).map(|(x, y)| x * y).sum()
        }
    }

    pub use dot::dot;
    // The copies themselves, to check each one; safe to call only where the CPU has the features.
    pub use dot_avx2_fma::dot as avx2_dot;
    pub use dot_sse2::dot as sse2_dot;
}

#[cfg(target_arch = "x86_64")]
fn main() {
    use std::hint::black_box;
    use std::time::Instant;

    const LEN: usize = 1 << 16;
    const ROUNDS: usize = 2_000;

    // A generated buffer with small integers keeps every sum exact in f32.
    let a: Vec<f32> = (0..LEN).map(|i| (i % 7) as f32).collect();
    let b: Vec<f32> = (0..LEN).map(|i| (i % 5) as f32 - 2.0).collect();

    let scalar = |a: &[f32], b: &[f32]| a.iter().zip(b).map(|(x, y)| x * y).sum::<f32>();
    type Dot = fn(&[f32], &[f32]) -> f32;
    let mut copies: Vec<(&str, bool, Dot)> = vec![("scalar", true, scalar)];
    copies.push(("dispatch", true, kernels::dot));
    copies.push(("sse2", is_x86_feature_detected!("sse2"), kernels::sse2_dot));
    copies.push((
        "avx2,fma",
        is_x86_feature_detected!("avx2") && is_x86_feature_detected!("fma"),
        kernels::avx2_dot,
    ));

    let expected = scalar(&a, &b);
    println!("dot product of {LEN} floats, {ROUNDS} rounds; reference result {expected}");
    println!(
        "{:<10} {:>10} {:>12} {:>9}",
        "copy", "result", "ns/round", "speed-up"
    );
    let mut scalar_ns = 0.0;
    let mut failed = false;
    for (name, supported, dot) in copies {
        if !supported {
            println!("{name:<10} {:>10}", "not run: the CPU lacks these features");
            continue;
        }
        let result = dot(&a, &b);
        let start = Instant::now();
        for _ in 0..ROUNDS {
            black_box(dot(black_box(&a), black_box(&b)));
        }
        let ns = start.elapsed().as_nanos() as f64 / ROUNDS as f64;
        if name == "scalar" {
            scalar_ns = ns;
        }
        let agrees = result == expected;
        failed |= !agrees;
        println!(
            "{name:<10} {result:>10} {ns:>12.0} {:>8.1}x{}",
            scalar_ns / ns,
            if agrees { "" } else { "  MISMATCH" }
        );
    }
    if failed {
        eprintln!("a specialized copy disagrees with the scalar reference");
        std::process::exit(1);
    }
    let chosen = if is_x86_feature_detected!("avx2") && is_x86_feature_detected!("fma") {
        "avx2,fma"
    } else {
        "sse2"
    };
    println!("the dispatcher runs the {chosen} copy on this CPU");
}

#[cfg(not(target_arch = "x86_64"))]
fn main() {
    println!("this example needs an x86_64 CPU: its kernels use SSE2 and AVX2 intrinsics");
}
