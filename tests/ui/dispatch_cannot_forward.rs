// The functions that the dispatcher of `dispatch` cannot forward: each is an error at the
// function's name that says why; under a bare `dispatch` it adds that the functions to forward
// can be named instead. The copies and the other functions stay.
use unsafe_target_feature::unsafe_target_feature_specialize;

#[unsafe_target_feature_specialize("sse2", "avx2", dispatch)]
pub mod unsafe_fn {
    pub unsafe fn f() {}
    pub fn g() {}
}

#[unsafe_target_feature_specialize("sse2", "avx2", dispatch(g))]
pub mod named {
    pub unsafe fn f() {}
    pub fn g() {}
    pub fn h() {}
}

#[unsafe_target_feature_specialize("sse2", "avx2", dispatch(f, g, missing))]
pub mod named_unsafe {
    pub unsafe fn f() {}
    pub fn g() {}
    fn private() {}
}

#[unsafe_target_feature_specialize("sse2", "avx2", dispatch(private))]
pub mod not_exported {
    fn private() {}
}

#[unsafe_target_feature_specialize("sse2", "avx2", dispatch)]
pub mod some_copies {
    #[for_target_feature("avx2")]
    pub fn only_avx2() {}
}

#[unsafe_target_feature_specialize("sse2", "avx2", dispatch)]
pub mod signatures_differ {
    #[for_target_feature("sse2")]
    pub fn f(_: u8) {}
    #[for_target_feature("avx2")]
    pub fn f(_: u16) {}
}

#[unsafe_target_feature_specialize("sse2", "avx2", dispatch)]
pub mod module_item {
    pub struct Lanes(pub [f32; 4]);
    pub fn f(lanes: &Lanes) -> f32 {
        lanes.0[0]
    }
}

#[unsafe_target_feature_specialize("sse2", "avx2", dispatch)]
pub mod impl_trait {
    pub fn f() -> impl Iterator<Item = u8> {
        0..1
    }
}

fn main() {
    unsafe_fn::g();
    named::g();
    named_unsafe::g();
}
