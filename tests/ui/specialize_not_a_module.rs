// `unsafe_target_feature_specialize` only stands on a module.
use unsafe_target_feature::unsafe_target_feature_specialize;

#[unsafe_target_feature_specialize("sse2")]
fn function() {}

#[unsafe_target_feature_specialize("sse2")]
/// Documented.
pub struct Structure;

#[unsafe_target_feature_specialize("sse2")]
pub(crate) unsafe fn unsafe_function() {}

// Without arguments the item is still checked.
#[unsafe_target_feature_specialize]
impl Structure {}

// A bad argument list is reported before the item.
#[unsafe_target_feature_specialize(sse2)]
fn not_reached() {}

fn main() {}
