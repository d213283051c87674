// Safe functions that cannot become a wrapper around an inner `unsafe` function.
use unsafe_target_feature::unsafe_target_feature;

#[unsafe_target_feature("avx2")]
const fn constant() {}

#[unsafe_target_feature("avx2")]
async fn asynchronous() {}

#[unsafe_target_feature("avx2")]
extern "C" fn with_abi() {}

#[unsafe_target_feature("avx2")]
pub(crate) extern fn with_default_abi() {}

#[unsafe_target_feature("avx2")]
fn variadic(x: u32, _: ...) {}

// `const` is reported before `async`.
#[unsafe_target_feature("avx2")]
const async fn both() {}

fn main() {}
