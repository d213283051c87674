// The `unsafe_target_feature_specialize` entry: its argument grammar and the module copies it
// makes (names, `cfg` guards, attributes, filters, errors).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "messages.h"
#include "support.h"
#include "syntax/literal.h"

namespace utf::test {
namespace {

// A message as the compile-error output writes it: a string literal, quotes escaped.
std::string in_quotes(Str message) { return std::string(sv(syntax::quote_string(message))); }
std::string at_end(Str expected) { return in_quotes(concat({msg::kEndOfInputPrefix, expected})); }

// The rewrite of a free `fn f() {}` under `features`.
std::string free_fn(std::string_view features) {
  return "#[inline(always)] fn f() { #[target_feature(enable = " + std::string(features) +
         ")] #[deny(unsafe_op_in_unsafe_fn)] unsafe fn _impl_f() {} unsafe { _impl_f() } }";
}

struct ErrorCase {
  std::string_view attr;
  std::string expect;
};

TEST(Specialize, MalformedArgumentsGiveOneErrorAndNothingElse) {
  const std::string string_lit = in_quotes(msg::kExpectedStringLiteral);
  const std::string comma = in_quotes(msg::kExpectedComma);
  const std::string parens = in_quotes(msg::kExpectedParentheses);
  const ErrorCase cases[] = {
      // Neither a string literal nor `conditional`.
      {.attr = "avx2", .expect = string_lit + " @ a1:1"},
      {.attr = "1", .expect = string_lit + " @ a1:1"},
      {.attr = "-1", .expect = string_lit + " @ a1:1"},
      {.attr = "b\"avx2\"", .expect = string_lit + " @ a1:1"},
      {.attr = "\"a\", (\"b\")", .expect = string_lit + " @ a1:6"},
      {.attr = "[\"b\"]", .expect = string_lit + " @ a1:1"},
      {.attr = "r#conditional(\"avx2\", x)", .expect = string_lit + " @ a1:1"},
      // Commas.
      {.attr = ",", .expect = string_lit + " @ a1:1"},
      {.attr = ", \"a\"", .expect = string_lit + " @ a1:1"},
      {.attr = "\"a\",, \"b\"", .expect = string_lit + " @ a1:5"},
      {.attr = "\"a\" \"b\"", .expect = comma + " @ a1:5"},
      {.attr = "\"a\" {x}", .expect = comma + " @ a1:5"},
      {.attr = "\"avx2\" conditional(\"fma\", x)", .expect = comma + " @ a1:8"},
      // `conditional` and its group.
      {.attr = "conditional, \"avx2\"", .expect = parens + " @ a1:12"},
      {.attr = "conditional[\"f\", x]", .expect = parens + " @ a1:12"},
      {.attr = "conditional {\"f\", x}", .expect = parens + " @ a1:13"},
      {.attr = "conditional \"f\"", .expect = parens + " @ a1:13"},
      {.attr = "conditional", .expect = at_end(msg::kExpectedParentheses) + " @ cs"},
      {.attr = "\"a\", conditional", .expect = at_end(msg::kExpectedParentheses) + " @ cs"},
      {.attr = "conditional()", .expect = at_end(msg::kExpectedStringLiteral) + " @ a1:13"},
      {.attr = "conditional(x, y)", .expect = string_lit + " @ a1:13"},
      {.attr = "conditional(-1, y)", .expect = string_lit + " @ a1:13"},
      {.attr = "conditional(b\"f\", y)", .expect = string_lit + " @ a1:13"},
      {.attr = "conditional(\"f\")", .expect = comma + " @ a1:16"},
      {.attr = "conditional(\"f\" x)", .expect = comma + " @ a1:17"},
      {.attr = "conditional(\"f\" (x))", .expect = comma + " @ a1:17"},
      {.attr = "conditional(\"f\", x) \"g\"", .expect = comma + " @ a1:21"},
  };
  // The item is never looked at: a non-module or unparsable one gives the same error.
  for (std::string_view item : {"mod simd { fn f() {} }", "fn f() {}", "mod simd {} x"}) {
    for (const ErrorCase& c : cases) {
      SCOPED_TRACE(std::string(c.attr) + " on " + std::string(item));
      Expansion e = expand(Entry::Specialize, c.attr, item);
      EXPECT_EQ(e.errors(), c.expect);
      EXPECT_EQ(e.out.size(), 10u) << e.text();
    }
  }
}

TEST(Specialize, ArgumentsBecomeCopiesInOrder) {
  struct Case {
    std::string_view attr;
    std::string expect;
  };
  const Case cases[] = {
      {.attr = "\"sse2\",", .expect = "mod simd_sse2 { " + free_fn("\"sse2\"") + " }"},
      {.attr = "\"sse2\", \"avx2\"",
       .expect = "mod simd_sse2 { " + free_fn("\"sse2\"") + " } mod simd_avx2 { " +
                 free_fn("\"avx2\"") + " }"},
      {.attr = "\"avx2\", \"avx2\"",
       .expect = "mod simd_avx2 { " + free_fn("\"avx2\"") + " } mod simd_avx2 { " +
                 free_fn("\"avx2\"") + " }"},
      // The literal goes to the rewrite as written, escapes and raw form included.
      {.attr = "\"avx2\", r\"fma\", \"\\x61vx2\"",
       .expect = "mod simd_avx2 { " + free_fn("\"avx2\"") + " } mod simd_fma { " +
                 free_fn("r\"fma\"") + " } mod simd_avx2 { " + free_fn("\"\\x61vx2\"") + " }"},
      {.attr = "conditional(\"avx2\", nightly)",
       .expect = "#[cfg(nightly)] mod simd_avx2 { " + free_fn("\"avx2\"") + " }"},
      {.attr = "conditional(r\"avx2\", nightly), \"sse2\"",
       .expect = "#[cfg(nightly)] mod simd_avx2 { " + free_fn("r\"avx2\"") + " } mod simd_sse2 { " +
                 free_fn("\"sse2\"") + " }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr);
    Expansion e = expand(Entry::Specialize, c.attr, "mod simd { fn f() {} }");
    EXPECT_EQ(e.text(), normalize(c.expect));
  }
}

TEST(Specialize, ConditionTokensAreCopiedIntoTheCfg) {
  struct Case {
    std::string_view attr;
    std::string_view cfg;
  };
  const Case cases[] = {
      {.attr = "conditional(\"avx2\",)", .cfg = "#[cfg()]"},
      {.attr = "conditional(\"avx2\", a, b)", .cfg = "#[cfg(a, b)]"},
      {.attr = "conditional(\"avx2\", all(x, not(y)))", .cfg = "#[cfg(all(x, not(y)))]"},
      {.attr = "conditional(\"avx2\", feature = \"x\")", .cfg = "#[cfg(feature = \"x\")]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr);
    Expansion e = expand(Entry::Specialize, c.attr, "mod simd {}");
    EXPECT_EQ(e.text(), normalize(std::string(c.cfg) + " mod simd_avx2 {}"));
  }
  // `cfg` carries the literal's span, the pieces around the condition the call site; the condition
  // keeps its own spans, and the copy name the module name's.
  Expansion e = expand(Entry::Specialize, "conditional(\"avx2\", all(a, b))", "#[a] mod simd {}");
  EXPECT_EQ(
      e.annotated(),
      "#@1:1 (@1:2 a@1:3 )@1:4 #@cs (@cs cfg@a1:13 (@cs all@a1:21 (@a1:24 a@a1:25 ,@a1:26 b@a1:28 "
      ")@a1:29 )@cs )@cs mod@1:6 simd_avx2@1:10 (@1:15 )@1:16");
}

TEST(Specialize, CopyNamesFollowTheFeaturePieces) {
  struct Case {
    std::string_view features;
    std::string_view name;
  };
  const Case cases[] = {
      {.features = "\"sse2\"", .name = "simd_sse2"},
      {.features = "\"avx2,fma\"", .name = "simd_avx2_fma"},
      {.features = "\"avx2,\"", .name = "simd_avx2_"},
      {.features = "\"avx2,,fma\"", .name = "simd_avx2__fma"},
      {.features = "\"\"", .name = "simd_"},
      {.features = "\"\\x61vx2\"", .name = "simd_avx2"},
      // Characters that cannot stand in an identifier become `_`, one per character.
      {.features = "\"sse4.1\"", .name = "simd_sse4_1"},
      {.features = "\"a-b\"", .name = "simd_a_b"},
      {.features = "\"a\\tb\"", .name = "simd_a_b"},
      {.features = "\"\u00e9t\u00e9\"", .name = "simd__t_"},
  };
  for (std::string_view module : {"mod simd {}", "mod r#simd {}"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.features) + " on " + std::string(module));
      Expansion e = expand(Entry::Specialize, c.features, module);
      EXPECT_EQ(e.text(), normalize("mod " + std::string(c.name) + " {}"));
      ASSERT_EQ(e.out.size(), 4u);
      EXPECT_EQ(e.where(e.out[1].span), "1:5");
    }
  }
}

TEST(Specialize, NoFeatureSetIsAnErrorAtTheAttribute) {
  // No copy would stand in the module's place: the module, and every item and test in it, would
  // be gone without a word.
  for (std::string_view item : {"mod simd { fn f() {} }", "mod simd;"}) {
    SCOPED_TRACE(item);
    Expansion e = expand(Entry::Specialize, "", item);
    EXPECT_EQ(e.errors(), in_quotes(msg::kNoFeatureSet) + " @ cs");
    EXPECT_EQ(e.out.size(), 10u) << e.text();
  }
}

TEST(Specialize, AFeatureSetWithSpacesIsAnErrorAtItsLiteralAndMakesNoCopy) {
  // The compiler would take a space as part of a feature's name (` fma`); the other copies stay.
  Expansion e = expand(Entry::Specialize, "\"sse2\", \"avx2, fma\", \" avx2 \"", "mod simd {}");
  const std::string one = in_quotes(concat({msg::kRemoveSpace, "\"avx2,fma\""}));
  const std::string two = in_quotes(concat({msg::kRemoveSpaces, "\"avx2\""}));
  EXPECT_EQ(e.text(), normalize("mod simd_sse2 {} ::core::compile_error!{" + one +
                                "} ::core::compile_error!{" + two + "}"));
  EXPECT_EQ(e.errors(), one + " @ a1:9 | " + two + " @ a1:22");
}

TEST(Specialize, CopiesKeepTheModulesAttributesAndForm) {
  struct Case {
    std::string_view item;
    std::string_view expect;
  };
  const Case cases[] = {
      {.item = "/// doc\n#[cfg(x)] pub unsafe mod simd { #![allow(y)] struct S; }",
       .expect = "#[doc = \" doc\"] #[cfg(x)] pub unsafe mod simd_sse2 { #![allow(y)] struct S; } "
                 "#[doc = \" doc\"] #[cfg(x)] #[cfg(nightly)] pub unsafe mod simd_avx2 { "
                 "#![allow(y)] struct S; }"},
      {.item = "pub(crate) mod simd;",
       .expect = "pub(crate) mod simd_sse2; #[cfg(nightly)] pub(crate) mod simd_avx2;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    Expansion e = expand(Entry::Specialize, "\"sse2\", conditional(\"avx2\", nightly)", c.item);
    EXPECT_EQ(e.text(), normalize(c.expect));
  }
}

TEST(Specialize, TheItemMustBeOneModule) {
  const std::string mod = in_quotes(concat({msg::kExpectedMod, msg::kExpectedModInstead}));
  struct Case {
    std::string_view item;
    std::string expect;
  };
  const Case cases[] = {
      {.item = "fn f() {}", .expect = mod + " @ 1:1"},
      {.item = "pub struct S;", .expect = mod + " @ 1:5"},
      {.item = "#[a] pub(crate) unsafe fn f() {}", .expect = mod + " @ 1:24"},
      {.item = "unsafe impl S {}", .expect = mod + " @ 1:8"},
      {.item = "unsafe extern \"C\" {}", .expect = mod + " @ 1:8"},
      {.item = "/// doc\nm! {}", .expect = mod + " @ 2:1"},
      {.item = "", .expect = at_end(msg::kExpectedItem) + " @ cs"},
      {.item = "mod simd {} x", .expect = in_quotes(msg::kUnexpectedToken) + " @ 1:13"},
      // The body is parsed as the copy is rewritten; its error stands for the copy.
      {.item = "mod simd { fn }", .expect = at_end(msg::kExpectedIdentifier) + " @ 1:15"},
  };
  for (std::string_view attr : {"\"sse2\"", ""}) {
    for (const Case& c : cases) {
      if (attr.empty() && c.item.find("fn }") != std::string_view::npos)
        continue;  // no copy, no body
      SCOPED_TRACE(std::string(attr) + " on " + std::string(c.item));
      Expansion e = expand(Entry::Specialize, attr, c.item);
      EXPECT_EQ(e.errors(), c.expect);
      EXPECT_EQ(e.out.size(), 10u) << e.text();
    }
  }
}

TEST(Specialize, AnErrorInOneCopyLeavesTheOthers) {
  // A feature set whose copy cannot be named stands as its error; the other copies are made.
  Expansion bad =
      expand(Entry::Specialize, "\"avx2\", \"sse 2\", \"fma\"", "mod simd { struct T; }");
  EXPECT_EQ(bad.text(), normalize("mod simd_avx2 { struct T; } ::core::compile_error!{" +
                                  in_quotes(concat({msg::kRemoveSpace, "\"sse2\""})) +
                                  "} mod simd_fma { struct T; }"));
  // A marker error is one of the module's own: every copy reports it.
  Expansion marker = expand(
      Entry::Specialize, "\"avx2\", \"sse2\", \"fma\"",
      "mod simd { #[for_target_feature(\"sse2\")] #[for_target_feature(1)] struct S; struct T; }");
  EXPECT_EQ(marker.errors(),
            "\"expected string literal\" @ 1:63 | \"expected string literal\" @ 1:63 | "
            "\"expected string literal\" @ 1:63");
}

TEST(Specialize, AMarkerNoFeatureSetNamesIsAnErrorAtItsLiteral) {
  struct Case {
    std::string_view attr;
    std::string_view marker;  // its literal starts at column 33
    std::string expect;       // one error per copy, or none
  };
  const std::string none = in_quotes(msg::kMarkerInNoFeatureSet) + " @ 1:33";
  const std::string_view avx2_fma = R"(#[for_target_feature("avx2")] #[for_target_feature("fma")])";
  // `markers` as the message's literal writes them, quotes escaped.
  auto one_per_feature = [](std::string_view markers) {
    return in_quotes(
               concat({msg::kMarkerInNoFeatureSet, msg::kMarkerNamesOneFeature, str(markers)})) +
           " @ 1:33";
  };
  const Case cases[] = {
      {.attr = "\"sse2\", \"avx2\"", .marker = "\"avx\"", .expect = none + " | " + none},
      {.attr = "\"avx2\"", .marker = "\"AVX2\"", .expect = none},
      {.attr = "\"avx2\"", .marker = "\" avx2\"", .expect = none},
      {.attr = "\"sse4.1\"", .marker = "\"sse4_1\"", .expect = none},
      {.attr = "\"avx2,fma\"", .marker = "\"avx2,fma\"", .expect = one_per_feature(avx2_fma)},
      {.attr = "\"avx2,fma\"", .marker = "\"avx2, fma,\"", .expect = one_per_feature(avx2_fma)},
      // A feature that only a conditional copy names, or only one piece of a set, is named.
      {.attr = "\"sse2\", conditional(\"avx2\", x)", .marker = "\"avx2\"", .expect = ""},
      {.attr = "\"sse2,fma\"", .marker = "\"fma\"", .expect = ""},
      {.attr = "\"sse2,\"", .marker = "\"\"", .expect = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.attr) + " with " + std::string(c.marker));
    Expansion e = expand(
        Entry::Specialize, c.attr,
        "mod simd { #[for_target_feature(" + std::string(c.marker) + ")] struct S; struct T; }");
    EXPECT_EQ(e.errors(), c.expect);
  }
  // Markers in a nested module are not interpreted: each stands where no copy reads it.
  const std::string_view nested = "mod m { mod n { #[for_target_feature(\"x\")] struct S; } }";
  EXPECT_EQ(expand(Entry::Specialize, "\"sse2\"", nested).text(),
            normalize("mod m_sse2 { mod n { ::core::compile_error!{" +
                      in_quotes(msg::kMisplacedMarker) + "} } }"));
  // Nor on the module itself.
  EXPECT_EQ(
      expand(Entry::Specialize, "\"sse2\"", "#[for_target_feature(\"sse2\")] mod m {}").errors(),
      in_quotes(msg::kMisplacedMarker) + " @ 1:1");
  // Two markers that no copy keeps are two errors, in every copy.
  Expansion two = expand(Entry::Specialize, "\"sse2\", \"avx2\"",
                         "mod simd { #[for_target_feature(\"avx\")] struct S; "
                         "#[for_target_feature(\"fma\")] struct T; struct U; }");
  EXPECT_EQ(two.errors(), none + " | " + in_quotes(msg::kMarkerInNoFeatureSet) + " @ 1:72 | " +
                              none + " | " + in_quotes(msg::kMarkerInNoFeatureSet) + " @ 1:72");
}

TEST(Specialize, ALiteralWithoutAValueMakesNoCopyAndAMarkerWithoutOneSelectsNothing) {
  // The compiler reports an escape it rejects (`\x80`, a surrogate) itself: such a feature set
  // makes no copy, and such a marker goes without dropping its item or naming a feature. What the
  // set without a value names is unknown: a marker naming a feature no other set names is no error.
  const std::vector<LiteralText> bad = {
      {"\"x80\"", R"("sse2,\x80")"}, {"\"d800\"", R"("\u{D800}")"}, {"\"xff\"", R"("\xff")"}};
  Expansion e = expand_with_literals(Entry::Specialize, "\"x80\", \"avx2\", \"d800\"",
                                     "mod m { #[for_target_feature(\"xff\")] fn f() {} "
                                     "#[for_target_feature(\"sse2\")] struct S; }",
                                     bad);
  EXPECT_EQ(e.text(), normalize("mod m_avx2 { " + free_fn("\"avx2\"") + " }"));
  EXPECT_EQ(e.errors(), "");
  Expansion none = expand_with_literals(Entry::Specialize, "\"x80\", conditional(\"d800\", unix)",
                                        "mod m { fn f() {} }", bad);
  EXPECT_EQ(none.out.size(), 0u) << none.text();
}

}  // namespace
}  // namespace utf::test
