// Every message text the core shows to users, each written exactly once: the product's here, the
// parser's in syntax/messages.h.
#pragma once

#include "syntax/messages.h"
#include "base/str.h"

namespace utf::msg {

inline constexpr Str kUnsupported = "unsupported by #[unsafe_target_feature(...)]";
inline constexpr Str kUnsupportedReceiver =
    "unsupported by #[unsafe_target_feature(...)]; put the attribute on the outer `impl`";

inline constexpr Str kExpectedComma = "expected `,`";
inline constexpr Str kExpectedConditional = "expected `conditional`";
inline constexpr Str kExpectedMod = "expected `mod`";
inline constexpr Str kExpectedColon = "expected `:`";
inline constexpr Str kNestedTooDeeply = "items nested too deeply for #[unsafe_target_feature(...)]";

// Completed by the caller with the copy name and the feature-set value.
inline constexpr Str kBadCopyName = "cannot name a module copy `";

// A `for_target_feature` marker that no copy can keep; for a value with commas, completed by the
// caller with the markers to write instead.
inline constexpr Str kMarkerInNoFeatureSet =
    "no feature set of #[unsafe_target_feature_specialize(...)] names this feature, so no copy "
    "would keep the item";
inline constexpr Str kMarkerNamesOneFeature =
    "; a marker names one feature: write one marker per feature, as ";

// Run-time dispatch (`dispatch` among the arguments of `unsafe_target_feature_specialize`).
inline constexpr Str kDispatchComesLast =
    "unexpected token: `dispatch` comes after every feature set, as the last argument";

// The line a test prints when it skips itself; formatted with the module path, the test's name and
// the missing features (each after a space).
inline constexpr Str kTestSkipped = "test {}::{} skipped: this CPU lacks{}\n";

}  // namespace utf::msg
