// A test's guard names each feature in a literal that the attribute creates, with the span of the
// feature literal the user wrote: a compiler message about the feature ends where that literal
// ends. Here the check of `cfg` values reports the unknown feature, a warning from
// `target_feature = "nonexistent"`, whose name the attribute writes at the call site and whose
// value is the created literal.
use unsafe_target_feature::unsafe_target_feature;

#[unsafe_target_feature("sse2,nonexistent")]
#[test]
fn guarded() {}

fn main() {}
