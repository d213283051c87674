// The feature names of a feature-set value, as a module copy's filter and a test's guard read it.
//
// A value is split at every `,` and every space is removed from each piece. The filter keeps every
// piece, empty ones too: a copy's name and its markers follow the value as written (`"avx2,"`
// makes `simd_avx2_`, whose items a `#[for_target_feature("")]` keeps). A piece names a feature
// only when it is not empty: no target enables or detects a feature without a name.
#pragma once

#include "base/list.h"
#include "base/str.h"
#include "base/text.h"
#include "syntax/error.h"

namespace utf::rewrite {

// The feature names that select a module copy's items.
using FeatureFilter = List<Text>;

// Whether `filter` holds the piece `name`.
bool lists_feature(const FeatureFilter& filter, Str name);

// Every piece of `value`, in order, empty ones included.
FeatureFilter split_features(Str value);

// The pieces of `value` that name a feature: the non-empty ones, in order.
FeatureFilter named_features(Str value);

// The error for a feature-set value with spaces, at its literal: the compiler would take them as
// part of the feature names (` fma`). The message names the value to write.
syntax::Status reject_spaces(const syntax::Token& literal, Str value);

}  // namespace utf::rewrite
