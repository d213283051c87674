// The guard that a `#[test]` function of the free-function shape carries.
#pragma once

#include "rewrite/rewrite.h"

namespace utf::rewrite {

// Appends `#[cfg(target_feature = "...")]`; a feature set of several features needs all of them.
void emit_test_guard(Builder& out, const Features& features);

}  // namespace utf::rewrite
