// An annotated safe function's body still needs `unsafe` blocks around unsafe operations, as it
// did before the rewrite; here in edition 2021, where an `unsafe fn` body would not.
use unsafe_target_feature::unsafe_target_feature;

#[cfg(target_arch = "x86_64")]
use std::arch::x86_64::*;

#[unsafe_target_feature("avx2")]
pub fn load(p: &[i32; 8]) -> __m256i {
    _mm256_loadu_si256(p.as_ptr().cast())
}

pub struct S(*const u8);

#[unsafe_target_feature("avx2")]
impl S {
    pub fn first(&self) -> u8 {
        *self.0
    }
}

fn main() {}
