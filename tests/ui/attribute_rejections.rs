// Attributes on the function outside the set the wrapper can carry.
use unsafe_target_feature::unsafe_target_feature;

#[unsafe_target_feature("avx2")]
#[inline(never)]
fn never() {}

#[unsafe_target_feature("avx2")]
#[must_use]
fn must_use() -> u32 {
    0
}

#[unsafe_target_feature("avx2")]
#[cold]
fn cold() {}

#[unsafe_target_feature("avx2")]
/// Documented.
#[doc(hidden)]
fn doc_list() {}

// The compiler resolves `cfg_attr` before the attribute sees the function, so what is reported
// is the attribute it expands to.
#[unsafe_target_feature("avx2")]
#[cfg_attr(all(), cold)]
fn cfg_attr() {}

#[unsafe_target_feature("avx2")]
fn inner_attribute() {
    #![warn(unused)]
}

// A bad parameter is reported before a bad attribute.
#[unsafe_target_feature("avx2")]
#[cold]
fn both((a, b): (u32, u32)) {}

// Each refused attribute is named with where it can go.
#[unsafe_target_feature("avx2")]
#[should_panic]
#[test]
fn should_panic() {}

#[unsafe_target_feature("avx2")]
#[expect(unused)]
fn expect() {}

mod annotated {
    #[unsafe_target_feature::unsafe_target_feature("avx2")]
    mod inner {
        #[target_feature(enable = "fma")]
        pub fn by_hand() {}

        #[cfg_attr(all(), inline(never))]
        pub fn conditional() {}
    }
}

fn main() {}
