// On an item that is neither a function, an impl block nor a module the attribute reports the
// item's first token and the item disappears.
use unsafe_target_feature::unsafe_target_feature;

#[unsafe_target_feature("avx2")]
struct Struct;

#[unsafe_target_feature("avx2")]
pub enum Enum {}

#[unsafe_target_feature("avx2")]
trait Trait {}

#[unsafe_target_feature("avx2")]
const CONST: u32 = 0;

#[unsafe_target_feature("avx2")]
static STATIC: u32 = 0;

#[unsafe_target_feature("avx2")]
use std::mem;

#[unsafe_target_feature("avx2")]
type Alias = u32;

#[unsafe_target_feature("avx2")]
/// A documented struct: the error points at its doc comment.
struct Documented;

#[allow(unused_macros)]
macro_rules! nothing {
    () => {};
}

#[unsafe_target_feature("avx2")]
nothing!();

trait Declared {
    #[unsafe_target_feature("avx2")]
    fn declared();
}

#[unsafe_target_feature("avx2")]
union Union {
    a: u32,
}

#[unsafe_target_feature("avx2")]
extern "C" {
    fn foreign();
}

#[unsafe_target_feature("avx2")]
extern crate core as other_core;

#[unsafe_target_feature("avx2")]
macro_rules! defined {
    () => {};
}

fn main() {}
