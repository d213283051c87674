// Every message text the core shows to users, each written exactly once: the product's here, the
// parser's in syntax/messages.h.
#pragma once

#include "base/str.h"
#include "syntax/messages.h"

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
// A function that the dispatcher cannot forward, at its name: the start, then one reason, then
// under a bare `dispatch` the hint to name the functions to forward.
inline constexpr Str kCannotForward = "cannot be forwarded by the dispatcher of this module: ";
inline constexpr Str kForwardUnsafe =
    "an `unsafe fn` leaves the features to its caller; call a copy's function where the CPU is "
    "known to have them, or make it a safe `fn`";
inline constexpr Str kForwardConst =
    "a `const fn` cannot choose its copy at run time; remove `const`";
inline constexpr Str kForwardMarkers =
    "its #[for_target_feature] markers leave it out of some copies; give every copy a definition "
    "of it, with one signature";
inline constexpr Str kForwardSignatures =
    "its definitions for the copies have different signatures; give them one signature";
inline constexpr Str kForwardImplTrait =
    "it returns `impl Trait`, which is a different type in each copy; return a named type";
// Completed by the caller with the item's name and then kForwardNamesItemEnd.
inline constexpr Str kForwardNamesItem = "its signature names `";
inline constexpr Str kForwardNamesItemEnd =
    "`, an item that each copy defines for itself, so the copies' signatures differ; define it "
    "beside the module instead";
inline constexpr Str kForwardNameThem =
    "; or name the functions to forward, as `dispatch(name, ...)`";
// A name in `dispatch(...)`, at the name.
inline constexpr Str kDispatchNotExported =
    "`dispatch(...)` names no function of the module that it could forward: name free functions "
    "written directly in the module with a visibility other than private";
// The panics of a dispatched call that no copy can serve; completed by the caller with the
// module's name and its feature sets.
inline constexpr Str kDispatchNoCopyRuns =
    "no copy of the module runs on this CPU, which lacks a feature of every feature set: ";
inline constexpr Str kDispatchNoCopyEnabled =
    "no copy of the module is enabled at compile time, as `dispatch(no_std)` requires: ";

// The line a test prints when it skips itself; formatted with the module path, the test's name and
// the missing features (each after a space).
inline constexpr Str kTestSkipped = "test {}::{} skipped: this CPU lacks{}\n";

}  // namespace utf::msg
