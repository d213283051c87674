// Errors inside macro fragments that the attributes put in parentheses point at the fragment.
use unsafe_target_feature::unsafe_target_feature;

macro_rules! module {
    ($e:expr, $t:ty) => {
        #[unsafe_target_feature("sse2")]
        pub mod m {
            pub const C: u8 = $e * 2;

            pub fn f(x: &$t) -> usize {
                x.len()
            }
        }
    };
}

module!(1u32 + 2, dyn Send + Sync);

fn main() {}
