//! Expansion viewer fixture without errors.

#[unsafe_target_feature("sse2")]
pub fn add(a: u32, b: u32) -> u32 {
    a.wrapping_add(b)
}

pub struct Counter {
    count: u64,
}

#[unsafe_target_feature("sse2")]
impl Counter {
    pub fn bump(&mut self, by: u64) -> u64 {
        self.count += by;
        self.count
    }
}

#[unsafe_target_feature_specialize("sse2", "avx2")]
pub mod kernels {
    pub fn double(x: u32) -> u32 {
        x * 2
    }
}
