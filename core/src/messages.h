// Every message text the core shows to users, each written exactly once: the product's here, the
// parser's in syntax/messages.h.
#pragma once

#include <string_view>

#include "syntax/messages.h"

namespace utf::msg {

inline constexpr std::string_view kUnsupported = "unsupported by #[unsafe_target_feature(...)]";
inline constexpr std::string_view kUnsupportedReceiver =
    "unsupported by #[unsafe_target_feature(...)]; put the attribute on the outer `impl`";

inline constexpr std::string_view kExpectedComma = "expected `,`";
inline constexpr std::string_view kExpectedConditional = "expected `conditional`";
inline constexpr std::string_view kExpectedMod = "expected `mod`";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kNestedTooDeeply =
    "items nested too deeply for #[unsafe_target_feature(...)]";

// Completed by the caller with the copy name and the feature-set value.
inline constexpr std::string_view kBadCopyName = "cannot name a module copy `";

// A `for_target_feature` marker that no copy can keep; for a value with commas, completed by the
// caller with the markers to write instead.
inline constexpr std::string_view kMarkerInNoFeatureSet =
    "no feature set of #[unsafe_target_feature_specialize(...)] names this feature, so no copy "
    "would keep the item";
inline constexpr std::string_view kMarkerNamesOneFeature =
    "; a marker names one feature: write one marker per feature, as ";

// The line a test prints when it skips itself; formatted with the module path, the test's name and
// the missing features (each after a space).
inline constexpr std::string_view kTestSkipped = "test {}::{} skipped: this CPU lacks{}\n";

}  // namespace utf::msg
