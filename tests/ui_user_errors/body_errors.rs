// Type errors inside the bodies of rewritten functions are reported at the body's own tokens,
// wherever the function stands: alone, in an impl block, in a module, in a specialised module,
// or produced by a macro.

use unsafe_target_feature::{unsafe_target_feature, unsafe_target_feature_specialize};

#[unsafe_target_feature("avx2")]
pub fn free(x: u32) -> u64 {
    x
}

pub struct S;

#[unsafe_target_feature("avx2")]
impl S {
    pub fn method(&self, name: &str) -> usize {
        let count: usize = name;
        count
    }
}

#[unsafe_target_feature("avx2")]
pub mod kernels {
    pub fn in_module() -> bool {
        let v: Vec<u8> = Vec::new();
        v.len() == Some(0)
    }
}

#[unsafe_target_feature_specialize("sse2", "avx2")]
pub mod copies {
    pub fn in_every_copy(x: i32) -> i32 {
        x.no_such_method()
    }
}

macro_rules! generated {
    ($name:ident, $t:ty) => {
        #[unsafe_target_feature("avx2")]
        pub fn $name(x: $t) -> $t {
            let y: $t = "text";
            y
        }
    };
}

generated!(from_a_macro, u8);

fn main() {}
