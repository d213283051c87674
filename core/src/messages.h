// Every message text the core shows to users, each written exactly once: the product's here, the
// parser's in syntax/messages.h.
#pragma once

#include "base/str.h"
#include "syntax/messages.h"

namespace utf::msg {

// Every refusal starts with this text; most go on with ": ", what is refused and what to write
// instead.
#define UTF_UNSUPPORTED "unsupported by #[unsafe_target_feature(...)]"
#define UTF_PUT_ON_REWRITTEN "put it on a function, an impl block or a module"
inline constexpr Str kUnsupported = UTF_UNSUPPORTED;
inline constexpr Str kUnsupportedReceiver =
    UTF_UNSUPPORTED "; put the attribute on the outer `impl`";

// Items the attribute cannot stand on, by kind.
inline constexpr Str kUnsupportedStruct =
    UTF_UNSUPPORTED ": a struct cannot carry it; " UTF_PUT_ON_REWRITTEN;
inline constexpr Str kUnsupportedEnum =
    UTF_UNSUPPORTED ": an enum cannot carry it; " UTF_PUT_ON_REWRITTEN;
inline constexpr Str kUnsupportedUnion =
    UTF_UNSUPPORTED ": a union cannot carry it; " UTF_PUT_ON_REWRITTEN;
inline constexpr Str kUnsupportedTrait =
    UTF_UNSUPPORTED ": a trait definition cannot carry it; put it on the impl blocks of the trait";
inline constexpr Str kUnsupportedConst =
    UTF_UNSUPPORTED ": a const cannot carry it; " UTF_PUT_ON_REWRITTEN;
inline constexpr Str kUnsupportedStatic =
    UTF_UNSUPPORTED ": a static cannot carry it; " UTF_PUT_ON_REWRITTEN;
inline constexpr Str kUnsupportedUse =
    UTF_UNSUPPORTED ": a `use` declaration cannot carry it; put it where the function is defined";
inline constexpr Str kUnsupportedTypeAlias =
    UTF_UNSUPPORTED ": a type alias cannot carry it; " UTF_PUT_ON_REWRITTEN;
inline constexpr Str kUnsupportedExternCrate =
    UTF_UNSUPPORTED ": an `extern crate` item cannot carry it; " UTF_PUT_ON_REWRITTEN;
inline constexpr Str kUnsupportedExternBlock =
    UTF_UNSUPPORTED ": an extern block cannot carry it; " UTF_PUT_ON_REWRITTEN;
inline constexpr Str kUnsupportedMacroCall = UTF_UNSUPPORTED
    ": a macro call cannot carry it; put it on the functions inside the macro's definition";
inline constexpr Str kUnsupportedMacroDefinition = UTF_UNSUPPORTED
    ": a macro definition cannot carry it; put it on the functions inside the macro's body";
inline constexpr Str kUnsupportedBodiless = UTF_UNSUPPORTED
    ": a function without a body cannot carry it; put it on a function with a body (for a "
    "function of a trait, on the impl blocks of the trait)";
inline constexpr Str kUnsupportedOtherItem =
    UTF_UNSUPPORTED ": this item cannot carry it; " UTF_PUT_ON_REWRITTEN;

// Functions that cannot become a safe wrapper, and parameters it cannot pass on.
inline constexpr Str kUnsupportedConstMethod = UTF_UNSUPPORTED
    ": a `const fn` method cannot become a safe wrapper, since the local trait that a method goes "
    "through cannot declare a `const fn`; make it a `const unsafe fn`, which only gains "
    "#[target_feature], or move it out of the annotated impl block";
inline constexpr Str kUnsupportedVariadic = UTF_UNSUPPORTED
    ": a C-variadic function cannot become a safe wrapper; make it an `unsafe extern \"C\" fn`, "
    "which only gains #[target_feature]";
inline constexpr Str kUnsupportedPattern = UTF_UNSUPPORTED
    ": the wrapper cannot pass on a parameter with this pattern; bind a name (`x`, `mut x`, "
    "`ref x`) or `_`, and destructure in the body";

// An attribute the wrapper cannot carry: completed as kUnsupportedAttribute, the attribute as
// written (`#[must_use]`, `#[inline(...)]`), kAttributeInstead and what to do instead.
inline constexpr Str kUnsupportedAttribute = UTF_UNSUPPORTED ": the wrapper cannot carry `";
inline constexpr Str kAttributeInstead = "`; ";
inline constexpr Str kAttributeOnCaller =
    "put it on a plain function that calls this one (the wrapper is always inlined)";
inline constexpr Str kAttributeInline =
    "write #[inline] or #[inline(always)], which become #[inline] on the inner function, or "
    "#[inline(never)]";
inline constexpr Str kAttributeTestInCfgAttr =
    "a test's feature check cannot depend on the condition of a #[cfg_attr]: write #[test] "
    "itself (a test module under #[cfg(test)] makes it conditional), or put the #[cfg_attr] "
    "before #[unsafe_target_feature(...)], where it is resolved first";
inline constexpr Str kAttributeCfgAttr =
    "write the attributes it adds without #[cfg_attr], or annotate the function itself, where "
    "#[cfg_attr] is resolved first";
inline constexpr Str kAttributeTargetFeature =
    "the attribute writes #[target_feature] itself: name the features in its string";
inline constexpr Str kAttributeOneFeatureSet =
    "a function takes one feature set: name all features in one string, such as \"avx2,fma\", "
    "or move the function out of the annotated module";

// A `for_target_feature` marker that stands where no module copy reads it.
inline constexpr Str kMisplacedMarker = UTF_UNSUPPORTED
    ": `#[for_target_feature]` markers stand on the direct items of a module under "
    "#[unsafe_target_feature_specialize(...)]; mark the item of that module that holds this one";

// Impl blocks the attribute does not rewrite.
inline constexpr Str kUnsupportedUnsafeImpl = UTF_UNSUPPORTED
    ": an `unsafe impl` cannot carry it; move the code into annotated functions that its methods "
    "call";
inline constexpr Str kUnsupportedDefaultImpl = UTF_UNSUPPORTED
    ": a `default impl` cannot carry it; move the code into annotated functions that its methods "
    "call";
inline constexpr Str kUnsupportedDefaultFn = UTF_UNSUPPORTED
    ": a `default fn` cannot become a safe wrapper; move the code into an annotated function that "
    "it calls";

// An attribute of this crate on an item that another already rewrites: completed as
// kStackedAttribute, the attribute as written, kStackedInside, the attribute of the expansion
// (kStackedTargetFeature or kStackedSpecialize) and kStackedInstead.
inline constexpr Str kStackedAttribute = UTF_UNSUPPORTED ": `";
inline constexpr Str kStackedInside = "` stands inside or next to ";
inline constexpr Str kStackedTargetFeature = "#[unsafe_target_feature(...)]";
inline constexpr Str kStackedSpecialize = "#[unsafe_target_feature_specialize(...)]";
inline constexpr Str kStackedInstead =
    ", which already rewrites this item and would wrap its wrappers; name all features in one "
    "feature set, or move the item out of the annotated module";

// A module under #[unsafe_target_feature_specialize(...)] holding an item whose markers cannot be
// read.
inline constexpr Str kSpecializedBodiless = UTF_UNSUPPORTED
    ": a module under #[unsafe_target_feature_specialize(...)] cannot hold a function without a "
    "body; give it a body, or move it out of the module";

#undef UTF_PUT_ON_REWRITTEN
#undef UTF_UNSUPPORTED

inline constexpr Str kCfgAttrNestedTooDeeply =
    "`cfg_attr` nested too deeply for #[unsafe_target_feature(...)]";

inline constexpr Str kExpectedComma = "expected `,`";
inline constexpr Str kExpectedConditional = "expected `conditional`";
inline constexpr Str kExpectedMod = "expected `mod`";
inline constexpr Str kExpectedModInstead =
    ": #[unsafe_target_feature_specialize(...)] copies a module; on a function or an impl block, "
    "write #[unsafe_target_feature(\"...\")]";
// #[unsafe_target_feature_specialize()]: no copy at all would replace the module.
inline constexpr Str kNoFeatureSet =
    "expected at least one feature set: #[unsafe_target_feature_specialize(\"sse2\", \"avx2\")] "
    "makes one copy of the module per feature set";

// The argument of #[unsafe_target_feature(...)]: completed after the parser's message.
inline constexpr Str kWriteFeaturesAsString =
    ": write the features as a string, such as #[unsafe_target_feature(\"avx2\")]";
// Completed with the string to write and kWriteFeaturesEnd.
inline constexpr Str kWriteFeaturesAs =
    ": write the features as a string: #[unsafe_target_feature(";
inline constexpr Str kWriteFeaturesEnd = ")]";
// `("avx2", "fma")`: completed with the one string to write.
inline constexpr Str kWriteOneString = ": write one string, features separated by commas: ";
// Anything else after the string: completed with the literal and kWriteFeaturesEnd.
inline constexpr Str kTakesOneString = ": the attribute takes one string: #[unsafe_target_feature(";
// A feature set with spaces, which the compiler would take as part of the feature names:
// kRemoveSpace or kRemoveSpaces, then the feature set to write.
inline constexpr Str kRemoveSpace = "remove the space from the feature set: write ";
inline constexpr Str kRemoveSpaces = "remove the spaces from the feature set: write ";

// An attribute on a direct item of a specialized module whose name is close to the marker's:
// kUnknownMarker, its name, kDidYouMeanMarker.
inline constexpr Str kUnknownMarker = "unknown marker `";
inline constexpr Str kDidYouMeanMarker = "`: did you mean `for_target_feature`?";
inline constexpr Str kExpectedColon = "expected `:`";
inline constexpr Str kNestedTooDeeply = "items nested too deeply for #[unsafe_target_feature(...)]";

// Completed by the caller with the copy name and the feature-set value.
inline constexpr Str kBadCopyName = "cannot name a module copy `";

// A `for_target_feature` marker that no copy can keep; for a value with commas, completed by the
// caller with the markers to write instead.
inline constexpr Str kMarkerInNoFeatureSet =
    "no feature set of #[unsafe_target_feature_specialize(...)] names this feature, so no copy "
    "would keep the item";
// `#[for_target_feature]` or `#[for_target_feature = "avx2"]` on a direct item of a module copy.
inline constexpr Str kMarkerForm =
    "expected parentheses: a marker names its feature in parentheses, as "
    "#[for_target_feature(\"avx2\")]";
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
inline constexpr Str kForwardAsync =
    "an `async fn` cannot choose its copy at run time; call a copy's function, or remove `async`";
inline constexpr Str kForwardAbi =
    "a function with an ABI cannot choose its copy at run time; call a copy's function, or remove "
    "the `extern`";
inline constexpr Str kForwardParamAttribute =
    "the dispatcher cannot pass on a parameter with attributes; remove the attribute";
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
