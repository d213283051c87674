// The `unsafe_target_feature` entry: its argument, the dispatch by item kind, parse errors of the
// item, the compile-error output and attribute path matching.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "entry.h"
#include "messages.h"
#include "rewrite/rewrite.h"
#include "support.h"
#include "syntax/items.h"
#include "syntax/literal.h"

namespace utf::test {
namespace {

// A message as the compile-error output writes it: a string literal, quotes escaped.
std::string in_quotes(Str message) { return std::string(sv(syntax::quote_string(message))); }

// Tokens of one `::core::compile_error!{...}`.
constexpr uint32_t kErrorTokens = 10;

struct ErrorCase {
  std::string_view attr;
  std::string_view item;
  std::string expect;  // the one error of the output
};

// Requires the error to be the whole output, not merely part of it.
void check_only_error(const ErrorCase& c) {
  SCOPED_TRACE(std::string(c.attr) + " on " + std::string(c.item));
  Expansion e = expand(Entry::TargetFeature, c.attr, c.item);
  EXPECT_EQ(e.errors(), c.expect);
  // The message check alone would still pass if parts of the item were emitted beside the error;
  // the exact token count rules that out.
  EXPECT_EQ(e.out.size(), kErrorTokens) << e.text();
}

TEST(Dispatch, ArgumentMustBeOneStringLiteral) {
  // Each parser message is followed by what to write instead.
  const std::string end_of_input = in_quotes(
      concat({msg::kEndOfInputPrefix, msg::kExpectedStringLiteral, msg::kWriteFeaturesAsString}));
  const std::string expected =
      in_quotes(concat({msg::kExpectedStringLiteral, msg::kWriteFeaturesAsString}));
  auto expected_as = [](std::string_view written) {
    return in_quotes(concat({msg::kExpectedStringLiteral, msg::kWriteFeaturesAs, str(written),
                             msg::kWriteFeaturesEnd}));
  };
  auto one_string = [](std::string_view written) {
    return in_quotes(concat({msg::kUnexpectedToken, msg::kWriteOneString, str(written)}));
  };
  auto takes_one = [](std::string_view lit) {
    return in_quotes(
        concat({msg::kUnexpectedToken, msg::kTakesOneString, str(lit), msg::kWriteFeaturesEnd}));
  };
  const ErrorCase cases[] = {
      {.attr = "", .item = "fn f() {}", .expect = end_of_input + " @ cs"},
      {.attr = "avx2", .item = "fn f() {}", .expect = expected_as("\"avx2\"") + " @ a1:1"},
      {.attr = "r#avx2", .item = "fn f() {}", .expect = expected_as("\"avx2\"") + " @ a1:1"},
      // The habit of `#[target_feature]`: the string it names, as written.
      {.attr = "enable = \"avx2\"",
       .item = "fn f() {}",
       .expect = expected_as("\"avx2\"") + " @ a1:1"},
      {.attr = "enable = r\"avx2,fma\"",
       .item = "fn f() {}",
       .expect = expected_as("r\"avx2,fma\"") + " @ a1:1"},
      {.attr = "enable = avx2", .item = "fn f() {}", .expect = expected + " @ a1:1"},
      {.attr = "enable(\"avx2\")", .item = "fn f() {}", .expect = expected + " @ a1:1"},
      {.attr = "b\"avx2\"", .item = "fn f() {}", .expect = expected + " @ a1:1"},
      {.attr = "c\"avx2\"", .item = "fn f() {}", .expect = expected + " @ a1:1"},
      {.attr = "1", .item = "fn f() {}", .expect = expected + " @ a1:1"},
      {.attr = " -1", .item = "fn f() {}", .expect = expected + " @ a1:2"},
      {.attr = "true", .item = "fn f() {}", .expect = expected + " @ a1:1"},
      {.attr = "'a'", .item = "fn f() {}", .expect = expected + " @ a1:1"},
      {.attr = "(\"avx2\")", .item = "fn f() {}", .expect = expected + " @ a1:1"},
      // Several strings: the one string that names all their features.
      {.attr = "\"avx2\", \"fma\"",
       .item = "fn f() {}",
       .expect = one_string("\"avx2,fma\"") + " @ a1:7"},
      {.attr = "\"avx2\", \"fma\", r\"bmi2\",",
       .item = "fn f() {}",
       .expect = one_string("\"avx2,fma,bmi2\"") + " @ a1:7"},
      {.attr = "\"avx2\",", .item = "fn f() {}", .expect = takes_one("\"avx2\"") + " @ a1:7"},
      {.attr = "\"avx2\" \"fma\"",
       .item = "fn f() {}",
       .expect = takes_one("\"avx2\"") + " @ a1:8"},
      {.attr = "\"avx2\", fma", .item = "fn f() {}", .expect = takes_one("\"avx2\"") + " @ a1:7"},
      {.attr = "\"avx2\" [x]", .item = "fn f() {}", .expect = takes_one("\"avx2\"") + " @ a1:8"},
      // The argument is checked first: a bad item is never looked at.
      {.attr = "avx2", .item = "struct S;", .expect = expected_as("\"avx2\"") + " @ a1:1"},
      {.attr = "\"a\" b", .item = "fn", .expect = takes_one("\"a\"") + " @ a1:5"},
  };
  for (const ErrorCase& c : cases) check_only_error(c);
}

TEST(Dispatch, AFeatureSetWithSpacesIsAnErrorAtItsLiteralAndTheItemStays) {
  // The compiler would take a space as part of a feature's name (` fma`).
  struct Case {
    std::string_view attr;
    Text message;
  };
  const Case cases[] = {
      {.attr = "\"avx2, fma\"", .message = concat({msg::kRemoveSpace, "\"avx2,fma\""})},
      {.attr = "r\" avx2 , fma\"", .message = concat({msg::kRemoveSpaces, "\"avx2,fma\""})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr);
    Expansion e = expand(Entry::TargetFeature, c.attr, "pub fn f(x: u8) {}");
    EXPECT_EQ(e.errors(), in_quotes(c.message) + " @ a1:1");
    EXPECT_EQ(e.text(),
              normalize("::core::compile_error!{" + in_quotes(c.message) + "} pub fn f(x: u8) {}"));
  }
}

TEST(Dispatch, AnyStringLiteralIsAFeatureSet) {
  // Raw, empty and comma-holding literals alike reach the rewrite as the very token written.
  for (std::string_view lit :
       {"r\"avx2\"", "r#\"avx2\"#", "\"\"", "\"avx2,fma\"", "\"\\x61vx2\""}) {
    SCOPED_TRACE(lit);
    Expansion e = expand(Entry::TargetFeature, lit, "fn f() {}");
    // The literal is spliced into the expected text exactly as given, so a rewrite that decoded
    // `\x61`, dropped the `r#` or split the list at its comma would fail here.
    EXPECT_EQ(
        e.text(),
        normalize(
            "#[inline(always)] fn f() { #[target_feature(enable = " + std::string(lit) +
            ")] #[deny(unsafe_op_in_unsafe_fn)] unsafe fn _impl_f() {} unsafe { _impl_f() } }"));
  }
}

TEST(Dispatch, GroupsAreReportedAtTheirOpeningOrWholeSpan) {
  // Lexed groups have one span for the opening delimiter and the whole group; give the whole group
  // a span of its own to tell them apart.
  constexpr syntax::SpanId kWhole{1000};
  // `expect` is the span the error must carry, as its start and as its end.
  struct Case {
    std::string_view attr;
    syntax::SpanId expect;
  };
  const Case cases[] = {
      {.attr = "(x)", .expect = syntax::SpanId(1)},  // not a literal: the opening delimiter
      {.attr = "\"avx2\" (x)", .expect = kWhole},    // left over: the whole group
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr);
    std::string attr_source(c.attr), item_source = "fn f() {}";
    syntax::Lexed attr = syntax::lex(attr_source);
    syntax::Lexed item = syntax::lex(item_source);
    // Only `group_span` is overwritten, on both delimiters; `span` keeps what the lexer gave. An
    // error that took the wrong one of the two fields therefore shows up as 1 instead of 1000, or
    // the reverse.
    for (syntax::Token& t : attr.tokens.tokens) {
      if (t.kind == syntax::TokenKind::Open || t.kind == syntax::TokenKind::Close)
        t.group_span = kWhole;
    }
    // Calls the entry directly because the spans have to be changed between lexing and expansion.
    syntax::TokenBuffer out = expand_target_feature(attr.tokens, item.tokens);
    ASSERT_EQ(out.size(), kErrorTokens);
    // Token 0 opens the path and shows the start span, moved to the call site for name resolution;
    // token 8 is the message literal and shows the end span.
    EXPECT_EQ(out[0].span, syntax::call_site_at(c.expect));
    EXPECT_EQ(out[8].span, c.expect);
  }
}

TEST(Dispatch, OtherItemsAreRejectedAtTheirFirstToken) {
  // Each refusal names the item's kind and where the attribute can go.
  struct Case {
    std::string_view item;
    Str message;
  };
  const Case cases[] = {
      {"struct S;", msg::kUnsupportedStruct},
      {"pub struct S { a: u8 }", msg::kUnsupportedStruct},
      {"enum E { A }", msg::kUnsupportedEnum},
      {"union U { a: u8 }", msg::kUnsupportedUnion},
      {"trait T {}", msg::kUnsupportedTrait},
      {"unsafe trait T {}", msg::kUnsupportedTrait},
      {"auto trait T {}", msg::kUnsupportedTrait},
      {"trait A = B;", msg::kUnsupportedTrait},
      {"type T = u8;", msg::kUnsupportedTypeAlias},
      {"use a::b;", msg::kUnsupportedUse},
      {"extern crate x;", msg::kUnsupportedExternCrate},
      {"extern \"C\" { fn f(); }", msg::kUnsupportedExternBlock},
      {"unsafe extern \"C\" { safe fn f(); }", msg::kUnsupportedExternBlock},
      {"const X: u8 = 1;", msg::kUnsupportedConst},
      {"static X: u8 = 1;", msg::kUnsupportedStatic},
      {"m!(x);", msg::kUnsupportedMacroCall},
      {"a::union!(x);", msg::kUnsupportedMacroCall},
      {"union!(x);", msg::kUnsupportedMacroCall},
      {"macro_rules! m { () => {} }", msg::kUnsupportedMacroDefinition},
      {"macro m() {}", msg::kUnsupportedMacroDefinition},
      {"fn f();", msg::kUnsupportedBodiless},
      {"pub(crate) unsafe fn f();", msg::kUnsupportedBodiless},
      {"/// doc\nstruct S;", msg::kUnsupportedStruct},
      {"#[derive(Debug)] #[repr(C)] struct S;", msg::kUnsupportedStruct},
  };
  for (const Case& c : cases) {
    check_only_error(
        {.attr = "\"avx2\"", .item = c.item, .expect = in_quotes(c.message) + " @ 1:1"});
  }
  check_only_error({.attr = "\"avx2\"",
                    .item = "\n  /// doc\n  fn f();",
                    .expect = in_quotes(msg::kUnsupportedBodiless) + " @ 2:3"});
  for (const Case& c : cases) {
    EXPECT_EQ(sv(c.message).rfind(sv(msg::kUnsupported), 0), 0u) << sv(c.message);
  }
}

// Where the input runs out decides the place. At the top level nothing follows, so the error goes
// to the call site; inside a body it goes to the closing brace, which for `impl S { fn }` is
// column 13. A token that is present but wrong is reported at its own column.
TEST(Dispatch, AnItemThatDoesNotParseReplacesTheOutput) {
  // Builds the message for input that stops where `expected` should have come.
  auto end_of_input = [](Str expected) {
    return in_quotes(concat({msg::kEndOfInputPrefix, expected}));
  };
  const ErrorCase cases[] = {
      {.attr = "\"avx2\"", .item = "", .expect = end_of_input(msg::kExpectedItem) + " @ cs"},
      {.attr = "\"avx2\"",
       .item = "#[inline]",
       .expect = end_of_input(msg::kExpectedItem) + " @ cs"},
      {.attr = "\"avx2\"",
       .item = "fn",
       .expect = end_of_input(msg::kExpectedIdentifier) + " @ cs"},
      {.attr = "\"avx2\"",
       .item = "fn f",
       .expect = end_of_input(msg::kExpectedParentheses) + " @ cs"},
      {.attr = "\"avx2\"",
       .item = "fn f()",
       .expect = end_of_input(msg::kExpectedBodyOrSemicolon) + " @ cs"},
      {.attr = "\"avx2\"",
       .item = "fn f<T() {}",
       .expect = end_of_input(msg::kExpectedGenericsEnd) + " @ cs"},
      {.attr = "\"avx2\"",
       .item = "fn f() -> {}",
       .expect = in_quotes(msg::kExpectedType) + " @ 1:11"},
      {.attr = "\"avx2\"",
       .item = "fn f() {} x",
       .expect = in_quotes(msg::kUnexpectedToken) + " @ 1:11"},
      {.attr = "\"avx2\"",
       .item = "fn f() {} fn g() {}",
       .expect = in_quotes(msg::kUnexpectedToken) + " @ 1:11"},
      {.attr = "\"avx2\"",
       .item = "struct S",
       .expect = end_of_input(msg::kExpectedBodyOrSemicolon) + " @ cs"},
      {.attr = "\"avx2\"",
       .item = "impl S",
       .expect = end_of_input(msg::kExpectedImplBody) + " @ cs"},
      // Bodies are parsed when they are rewritten: the error stands for the whole item.
      {.attr = "\"avx2\"",
       .item = "impl S { fn }",
       .expect = end_of_input(msg::kExpectedIdentifier) + " @ 1:13"},
      {.attr = "\"avx2\"",
       .item = "mod m { fn }",
       .expect = end_of_input(msg::kExpectedIdentifier) + " @ 1:12"},
  };
  for (const ErrorCase& c : cases) check_only_error(c);
}

TEST(Dispatch, CompileErrorOutputTokens) {
  // Start and end spans differ here so that each token shows which one it carries.
  rewrite::Builder out;
  rewrite::Names names;
  rewrite::emit_error(
      out, names,
      syntax::Error{Text("say \"no\" \\ here"), syntax::SpanId(5), syntax::SpanId(9), {}});
  const syntax::TokenBuffer b = rewrite::finish(out, names);
  ASSERT_EQ(b.size(), kErrorTokens);
  struct Expect {
    syntax::TokenKind kind;
    std::string_view text;  // identifier or literal text, or the punctuation character
    bool joint;
    syntax::SpanId span;
  };
  using K = syntax::TokenKind;
  const Expect expect[] = {
      // The path resolves at the call site (as `::core` in every edition), located at `$START`.
      {K::Punct, ":", true, syntax::call_site_at(syntax::SpanId(5))},
      {K::Punct, ":", false, syntax::call_site_at(syntax::SpanId(5))},
      {K::Ident, "core", false, syntax::call_site_at(syntax::SpanId(5))},
      {K::Punct, ":", true, syntax::call_site_at(syntax::SpanId(5))},
      {K::Punct, ":", false, syntax::call_site_at(syntax::SpanId(5))},
      {K::Ident, "compile_error", false, syntax::call_site_at(syntax::SpanId(5))},
      {K::Punct, "!", false, syntax::call_site_at(syntax::SpanId(5))},
      {K::Open, "{", false, syntax::SpanId(9)},
      {K::Literal, R"("say \"no\" \\ here")", false, syntax::SpanId(9)},
      {K::Close, "}", false, syntax::SpanId(9)},
  };
  for (uint32_t i = 0; i < kErrorTokens; ++i) {
    SCOPED_TRACE(i);
    const syntax::Token& t = b[i];
    EXPECT_EQ(t.kind, expect[i].kind);
    EXPECT_EQ(t.span, expect[i].span);
    if (t.kind == K::Punct) {
      EXPECT_EQ(std::string_view(&t.ch, 1), expect[i].text);
      EXPECT_EQ(t.joint, expect[i].joint);
    } else if (t.kind == K::Ident || t.kind == K::Literal) {
      EXPECT_EQ(sv(t.text), expect[i].text);
    } else {
      EXPECT_EQ(t.delim, syntax::Delim::Brace);
      EXPECT_EQ(t.group_span, syntax::SpanId(9));
    }
  }
  EXPECT_EQ(b[7].partner, 9u);
  EXPECT_EQ(b[9].partner, 7u);

  // Through the entry: every token of an argument error is located at the argument.
  Expansion e = expand(Entry::TargetFeature, "1", "fn f() {}");
  EXPECT_EQ(
      e.annotated(),
      R"(:@cs@a1:1 :@cs@a1:1 core@cs@a1:1 :@cs@a1:1 :@cs@a1:1 compile_error@cs@a1:1 !@cs@a1:1 )"
      R"((@a1:1 )" +
          in_quotes(concat({msg::kExpectedStringLiteral, msg::kWriteFeaturesAsString})) +
          R"(@a1:1 )@a1:1)");
}

// The comparison covers the whole path and is exact: a missing or extra segment, another case, a
// raw identifier or generic arguments each make it fail. A leading `::` is ignored, and so is what
// follows the path, such as `(always)` or `= "x"`.
TEST(Dispatch, AttributePathsMatchSegmentBySegment) {
  struct Case {
    std::string_view attr;
    std::string_view text;
    bool expect;
  };
  const Case cases[] = {
      {.attr = "#[rustfmt::skip]", .text = "rustfmt::skip", .expect = true},
      {.attr = "#[::rustfmt::skip]", .text = "rustfmt::skip", .expect = true},
      {.attr = "#[skip]", .text = "rustfmt::skip", .expect = false},
      {.attr = "#[rustfmt]", .text = "rustfmt::skip", .expect = false},
      {.attr = "#[rustfmt::skip::x]", .text = "rustfmt::skip", .expect = false},
      {.attr = "#[r#rustfmt::skip]", .text = "rustfmt::skip", .expect = false},
      {.attr = "#[rustfmt::<T>::skip]", .text = "rustfmt::skip", .expect = false},
      {.attr = "#[inline]", .text = "inline", .expect = true},
      {.attr = "#[inline(always)]", .text = "inline", .expect = true},
      {.attr = "#[doc = \"x\"]", .text = "doc", .expect = true},
      {.attr = "#[core::inline]", .text = "inline", .expect = false},
      {.attr = "#[r#inline]", .text = "inline", .expect = false},
      {.attr = "#[inline::<T>]", .text = "inline", .expect = false},
      {.attr = "#[inline<T>]", .text = "inline", .expect = false},
      {.attr = "#[Inline]", .text = "inline", .expect = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr);
    std::string source(c.attr);
    syntax::Lexed lexed = syntax::lex(source);
    syntax::Cursor cursor = syntax::Cursor::top_level(lexed.tokens, 0, lexed.tokens.size());
    utf::List<syntax::Attribute> attrs = syntax::parse_attributes(cursor, false);
    // Has to stop the test on failure, because the next line reads `attrs[0]`.
    ASSERT_EQ(attrs.size(), 1u);
    EXPECT_EQ(syntax::is_path_eq(lexed.tokens, attrs[0].path, str(c.text)), c.expect);
  }
}

TEST(Dispatch, ALiteralWithoutAValueLeavesTheItemAsWritten) {
  // The compiler reports an escape it rejects itself; the item, of any kind and even one that
  // does not parse, stays as written, so that the rewrite adds no error to that one.
  for (std::string_view given : {R"("sse2,\x80")", R"("\u{D800}")"}) {
    // `struct S;` and a lone `fn` give errors when the argument is good, so their passing through
    // unchanged shows that the bad literal is acted on before the item's kind or syntax can be
    // reported.
    for (std::string_view item :
         {"fn f() { g() }", "#[test] fn f(x: u8) {}", "impl S { fn f(&self) {} }",
          "mod m { fn f() {} }", "unsafe fn f() {}", "struct S;", "fn"}) {
      SCOPED_TRACE(std::string(given) + " on " + std::string(item));
      // The argument is written as `"bad"`, and the table pairs that token with the literal under
      // test.
      expect_unchanged(
          expand_with_literals(Entry::TargetFeature, "\"bad\"", item, {{"\"bad\"", given}}));
    }
  }
}

}  // namespace
}  // namespace utf::test
