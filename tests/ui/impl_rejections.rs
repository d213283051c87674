// Impl blocks the attribute does not rewrite.
use unsafe_target_feature::unsafe_target_feature;

struct S;

#[unsafe_target_feature("avx2")]
unsafe impl Send for S {}

// With both, the `default` is reported.
#[unsafe_target_feature("avx2")]
default unsafe impl Sync for S {}

trait Get {
    fn get(&self) -> u32;
}

#[unsafe_target_feature("avx2")]
default impl Get for S {
    fn get(&self) -> u32 {
        0
    }
}

trait Put {
    fn put(&self) -> u32;
}

#[unsafe_target_feature("avx2")]
impl Put for S {
    default fn put(&self) -> u32 {
        0
    }
}

// Every `default fn` of the impl block is reported.
trait Two {
    fn one(&self) -> u32;
    fn two(&self) -> u32;
}

#[unsafe_target_feature("avx2")]
impl Two for S {
    default fn one(&self) -> u32 {
        1
    }

    default fn two(&self) -> u32 {
        2
    }
}

fn main() {}
