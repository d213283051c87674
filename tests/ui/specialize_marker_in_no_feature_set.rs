// A `for_target_feature` marker whose feature no feature set of the attribute names would drop
// its item from every copy: it is an error at the marker's literal, reported once.
use unsafe_target_feature::unsafe_target_feature_specialize;

#[unsafe_target_feature_specialize("sse2", "avx2")]
mod no_copy_has_it {
    #[for_target_feature("avx")]
    pub fn f() {}
}

// Every such marker of the module is reported.
#[unsafe_target_feature_specialize("sse2", "avx2")]
mod two_markers {
    #[for_target_feature("avx")]
    pub fn f() {}

    pub fn g() {}

    #[for_target_feature("sse3")]
    pub fn h() {}
}

// Feature sets are split at commas; a marker names one feature.
#[unsafe_target_feature_specialize("avx2,fma")]
mod comma {
    #[for_target_feature("avx2,fma")]
    pub fn f() {}
}

fn main() {}
