// Attributes whose path a macro substituted whole (`#[$p(..)]`, `#[$p = ..]` with `$p:path`): the
// path arrives as one invisible group, which the attribute's form and path comparison look
// through, so that such an attribute means what the same attribute written out means.
#include <gtest/gtest.h>

#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>

#include "entry.h"
#include "support.h"
#include "syntax/builder.h"
#include "syntax/items.h"
#include "syntax/lexer.h"
#include "syntax/printer.h"

namespace utf::test {
namespace {

using syntax::Attribute;
using syntax::Builder;
using syntax::Delim;
using syntax::TokenBuffer;

// One outer attribute: `#[` PATH REST `]`, PATH in an invisible group.
struct Attr {
  std::string_view path;
  std::string_view rest;
};

// Source texts lexed for `substituted`, kept while its tokens, which view them, are in use.
struct Sources {
  std::deque<std::string> texts;
  std::deque<syntax::Lexed> lexed;

  // Appends the tokens of `source`.
  void append(Builder& b, std::string_view source) {
    const syntax::Lexed& l = lexed.emplace_back(syntax::lex(texts.emplace_back(source)));
    ASSERT_FALSE(l.error) << source;
    b.copy(l.tokens, syntax::Range{0, l.tokens.size()});
  }
};

// `attrs` before `item`, each path in an invisible group, as a macro writes `#[$p REST] ITEM`;
// wrapped in `BEFORE { .. }` when `before` is not empty.
TokenBuffer substituted(Sources& sources, std::initializer_list<Attr> attrs, std::string_view item,
                        std::string_view before = {}) {
  Builder b;
  auto body = [&] {
    for (const Attr& a : attrs) {
      b.punct('#').bracket([&] {
        b.group(Delim::None, [&] { sources.append(b, a.path); });
        sources.append(b, a.rest);
      });
    }
    sources.append(b, item);
  };
  if (before.empty()) {
    body();
  } else {
    sources.append(b, before);
    b.brace(body);
  }
  return b.take();
}

// The same, written out.
std::string written(std::initializer_list<Attr> attrs, std::string_view item,
                    std::string_view before = {}) {
  std::string text;
  for (const Attr& a : attrs) text += "#[" + std::string(a.path) + std::string(a.rest) + "] ";
  text += item;
  return before.empty() ? text : std::string(before) + " { " + text + " }";
}

TEST(Attributes, APathFromAFragmentHasTheFormAndPathOfTheWrittenOne) {
  struct Case {
    Attr attr;
    Attribute::Form form;
    std::string_view path;
  };
  const Case cases[] = {
      {.attr = {"inline", ""}, .form = Attribute::Form::Path, .path = "inline"},
      {.attr = {"inline", "(always)"}, .form = Attribute::Form::List, .path = "inline"},
      {.attr = {"doc", " = \"x\""}, .form = Attribute::Form::NameValue, .path = "doc"},
      {.attr = {"rustfmt::skip", ""}, .form = Attribute::Form::Path, .path = "rustfmt::skip"},
      {.attr = {"::rustfmt::skip", "(x)"}, .form = Attribute::Form::List, .path = "rustfmt::skip"},
      {.attr = {"for_target_feature", "(\"avx2\")"},
       .form = Attribute::Form::List,
       .path = "for_target_feature"},
      // Not a path: the group holds more than one.
      {.attr = {"a b", "(x)"}, .form = Attribute::Form::Other, .path = ""},
      {.attr = {"inline", "::x"}, .form = Attribute::Form::Other, .path = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(written({c.attr}, ""));
    Sources sources;
    const TokenBuffer tokens = substituted(sources, {c.attr}, "");
    syntax::Cursor cursor = syntax::Cursor::top_level(tokens, 0, tokens.size());
    const List<Attribute> attrs = syntax::parse_attributes(cursor, false);
    ASSERT_EQ(attrs.size(), 1u);
    EXPECT_EQ(attrs[0].form, c.form);
    if (!c.path.empty()) {
      EXPECT_TRUE(syntax::is_path_eq(tokens, attrs[0].path, str(c.path)));
      EXPECT_TRUE(
          syntax::is_path_last(tokens, attrs[0].path, str(c.path.substr(c.path.rfind(':') + 1))));
      EXPECT_FALSE(syntax::is_path_eq(tokens, attrs[0].path, "test"));
    }
  }
}

TEST(Attributes, AttributesWithPathsFromFragmentsExpandAsWrittenOut) {
  struct Case {
    bool specialize = false;
    std::string_view attr;
    std::initializer_list<Attr> attrs;
    std::string_view item;
    std::string_view before = {};  // the enclosing module's head, if any
  };
  const Case cases[] = {
      // The attributes a wrapper keeps or turns into the inner function's `#[inline]`.
      {.attr = "\"avx2\"",
       .attrs = {{"inline", ""},
                 {"allow", "(dead_code)"},
                 {"doc", " = \"d\""},
                 {"cfg", "(all())"},
                 {"rustfmt::skip", ""}},
       .item = "fn f(x: u8) -> u8 { x }"},
      {.attr = "\"avx2\"", .attrs = {{"inline", "(always)"}}, .item = "pub fn f() {}"},
      // `inline(always)` on an `unsafe fn` becomes `inline`.
      {.attr = "\"avx2\"", .attrs = {{"inline", "(always)"}}, .item = "unsafe fn f() {}"},
      // A marker selects its item.
      {.specialize = true,
       .attr = "\"sse2\", \"avx2\"",
       .attrs = {{"for_target_feature", "(\"avx2\")"}, {"derive", "(Clone)"}},
       .item = "struct Wide;",
       .before = "mod m"},
      // One of this crate's attributes inside an annotated module is refused.
      {.attr = "\"avx2\"",
       .attrs = {{"unsafe_target_feature", "(\"sse2\")"}},
       .item = "impl S { fn f(&self) {} }",
       .before = "mod m"},
      {.attr = "\"avx2\"",
       .attrs = {{"unsafe_target_feature::unsafe_target_feature_specialize", "(\"sse2\")"}},
       .item = "mod inner {}",
       .before = "mod m"},
  };
  for (const Case& c : cases) {
    const std::string text = written(c.attrs, c.item, c.before);
    SCOPED_TRACE(text);
    const syntax::Lexed attr = syntax::lex(c.attr);
    Sources sources;
    const TokenBuffer item = substituted(sources, c.attrs, c.item, c.before);
    const Expansion expected =
        expand(c.specialize ? Entry::Specialize : Entry::TargetFeature, c.attr, text);
    const TokenBuffer out = c.specialize ? expand_specialize(attr.tokens, item)
                                         : expand_target_feature(attr.tokens, item);
    EXPECT_EQ(syntax::print(out), expected.text());
  }
}

}  // namespace
}  // namespace utf::test
