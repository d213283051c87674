// A `const fn` in a module under `dispatch`: the copies refuse it, and the dispatcher says why it
// cannot forward it, at its name.
use unsafe_target_feature::unsafe_target_feature_specialize;

#[unsafe_target_feature_specialize("sse2", dispatch)]
pub mod const_fn {
    pub const fn f() -> u8 {
        1
    }
}

fn main() {}
