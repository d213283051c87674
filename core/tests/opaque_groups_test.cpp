// Opaque groups: a group sent without its contents is copied whole where the rewrite does not look
// inside it, and asked for (by its index) where it does.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "entry.h"
#include "opaque_rounds.h"
#include "syntax/builder.h"
#include "syntax/lexer.h"
#include "syntax/token.h"

namespace utf::test {
namespace {

using syntax::Delim;
using syntax::TokenBuffer;

// `buf` with the contents of its brace groups numbered in `hollowed` (in the order they open)
// removed, as a caller sends a large group.
TokenBuffer hollow(const TokenBuffer& buf, const std::vector<int>& hollowed) {
  std::vector<bool> full(buf.size(), true);
  int seen = -1;
  for (uint32_t i = 0; i < buf.size(); ++i) {
    if (!buf.is_open(i, Delim::Brace)) continue;
    ++seen;
    for (int n : hollowed) {
      if (n == seen) full[i] = false;
    }
  }
  return dev::hollow(buf, 0, full).buf;
}

struct Case {
  std::string_view name;
  bool specialize = false;
  std::string_view attr, item;
  int group = 0;           // which brace group is sent without contents
  bool requested = false;  // whether the run asks for that group's contents
};

TEST(OpaqueGroups, ContentsAreRequestedExactlyWhereTheRewriteReadsThem) {
  const Case cases[] = {
      {.name = "fn body copied whole",
       .attr = "\"avx2\"",
       .item = "fn f(a: u8) -> u8 { let b = a; b }"},
      {.name = "fn body with inner attributes",
       .attr = "\"avx2\"",
       .item = "fn f() { #![allow(unused)] let b = 1; }",
       .requested = true},
      // The generated names must differ from every name of the function.
      {.name = "fn body that may name a generated name",
       .attr = "\"avx2\"",
       .item = "fn f() { _impl_f() }",
       .requested = true},
      {.name = "unsafe fn body copied whole", .attr = "\"avx2\"", .item = "unsafe fn f() { g() }"},
      {.name = "method body inside a read impl body",
       .attr = "\"avx2\"",
       .item = "impl S { fn f(&self) -> u8 { 1 } }",
       .group = 1},
      // The local trait of a trait impl's method looks for `Self::` types in the body, unless
      // the body holds neither `Self` nor a macro call.
      {.name = "method body of a trait impl",
       .attr = "\"avx2\"",
       .item = "impl T for S { fn f(&self) -> u8 { Self::ONE } }",
       .group = 1,
       .requested = true},
      {.name = "method body of a trait impl with a macro call",
       .attr = "\"avx2\"",
       .item = "impl T for S { fn f(&self) -> u8 { m!() } }",
       .group = 1,
       .requested = true},
      {.name = "method body of a trait impl without Self or a macro call",
       .attr = "\"avx2\"",
       .item = "impl T for S { fn f(&self) -> u8 { self.0 + 1 } }",
       .group = 1},
      {.name = "impl body",
       .attr = "\"avx2\"",
       .item = "impl S { fn f(&self) -> u8 { 1 } }",
       .requested = true},
      {.name = "module body",
       .specialize = true,
       .attr = "\"avx2\"",
       .item = "mod m { pub fn f() {} }",
       .requested = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    syntax::Lexed attr = syntax::lex(c.attr);
    syntax::Lexed item = syntax::lex(c.item);
    ASSERT_FALSE(attr.error || item.error);
    TokenBuffer sent = hollow(item.tokens, {c.group});
    uint32_t open = 0;
    while (!sent[open].opaque) ++open;
    syntax::Requests asked;
    sent.requests = &asked;
    // A run that asked is thrown away, so it stops writing: less than the whole item's output
    // (groups copied whole count two tokens in both).
    constexpr syntax::CopiedGroups referenced = syntax::CopiedGroups::Referenced;
    const TokenBuffer whole = c.specialize
                                  ? expand_specialize(attr.tokens, item.tokens, referenced)
                                  : expand_target_feature(attr.tokens, item.tokens, referenced);
    const TokenBuffer thrown = c.specialize ? expand_specialize(attr.tokens, sent, referenced)
                                            : expand_target_feature(attr.tokens, sent, referenced);
    if (c.requested) {
      EXPECT_LT(thrown.size(), whole.size());
    } else {
      EXPECT_EQ(thrown.size(), whole.size());
    }
    EXPECT_EQ(asked.list(), c.requested ? utf::List<syntax::TokenIndex>{syntax::TokenIndex(open)}
                                        : utf::List<syntax::TokenIndex>{});
    // A whole run numbers the same request after the attribute's tokens and leaves the inputs
    // pointing at no list.
    sent.requests = nullptr;
    const utf::Run run = utf::run_entry(c.specialize, attr.tokens, sent);
    EXPECT_EQ(run.requests,
              c.requested ? utf::List<uint32_t>{attr.tokens.size() + open} : utf::List<uint32_t>{});
    EXPECT_EQ(attr.tokens.requests, nullptr);
    EXPECT_EQ(sent.requests, nullptr);
  }
}

// A module's items are rewritten as they are parsed, yet the requests come as if all were parsed
// first: a parse's requests before a rewrite's. When the body does not parse, its rewrites ask
// for nothing.
TEST(OpaqueGroups, AModulesParseRequestsComeBeforeItsRewriteRequests) {
  struct ModuleCase {
    std::string_view name, item;
    std::vector<int> hollowed;  // brace groups sent without contents
    std::vector<int> expect;    // the requested groups, by their place among the hollowed ones
  };
  const ModuleCase cases[] = {
      // Brace groups: 0 the module's body, 1 `a`'s, 2 the impl's, 3 `f`'s, 4 `b`'s. Parsing reads
      // into the bodies of `a` and `b` (their inner attributes), the rewrite into `f`'s.
      {.name = "parse, rewrite, parse",
       .item = "mod m { fn a() { #![allow(x)] } impl T for S { fn f(&self) { Self::X } } "
               "fn b() { #![allow(y)] } }",
       .hollowed = {1, 3, 4},
       .expect = {0, 2, 1}},
      {.name = "a rewrite that asks, then an item that does not parse",
       .item = "mod m { impl T for S { fn f(&self) { Self::X } } fn }",
       .hollowed = {2},
       .expect = {}},
      // The error that replaces the inner module is written into the outer one's output.
      {.name = "the same one module deeper",
       .item = "mod a { mod m { impl T for S { fn f(&self) { Self::X } } fn } }",
       .hollowed = {3},
       .expect = {}},
  };
  for (const ModuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    syntax::Lexed attr = syntax::lex("\"avx2\"");
    syntax::Lexed item = syntax::lex(c.item);
    ASSERT_FALSE(attr.error || item.error);
    TokenBuffer sent = hollow(item.tokens, c.hollowed);
    std::vector<syntax::TokenIndex> opaque;
    for (uint32_t i = 0; i < sent.size(); ++i) {
      if (sent[i].opaque) opaque.push_back(syntax::TokenIndex(i));
    }
    syntax::Requests asked;
    sent.requests = &asked;
    const TokenBuffer out = expand_target_feature(attr.tokens, sent);
    utf::List<syntax::TokenIndex> expect;
    for (int k : c.expect) expect.push_back(opaque[static_cast<size_t>(k)]);
    EXPECT_EQ(asked.list(), expect);
    // A run that asked nothing in the end keeps its output, though it stopped writing while the
    // requests of the rewound body stood: the error that replaces the module.
    if (c.expect.empty()) {
      const TokenBuffer whole = expand_target_feature(attr.tokens, item.tokens);
      ASSERT_EQ(out.size(), whole.size());
      for (uint32_t i = 0; i < out.size(); ++i) EXPECT_TRUE(syntax::same_content(out[i], whole[i]));
    }
  }
}

// A builder that watches the run's requests writes nothing once one is made, whatever it is
// asked to write, keeps closing the groups begun before, and writes again after both the output
// and the requests are rewound to before it.
TEST(OpaqueGroups, ABuilderWritesNothingWhileTheRunHasAsked) {
  syntax::Requests asked;
  syntax::Builder b(syntax::CopiedGroups::Whole, &asked);
  syntax::Lexed in = syntax::lex("x { y }");
  b.ident("a");
  const uint32_t outer =
      b.begin_group(Delim::Paren, syntax::SpanId::CallSite, syntax::SpanId::CallSite);
  const syntax::Builder::Mark out_mark = b.mark();
  const syntax::Requests::Mark requests_mark = asked.mark();
  asked.ask(syntax::TokenIndex(1));
  EXPECT_TRUE(asked.any_asked());
  b.ident("b").punct('+').literal("1").copy(in.tokens, syntax::Range{0, in.tokens.size()});
  b.brace([&] { b.ident("c"); });
  EXPECT_EQ(b.buffer().size(), 2u);
  // Moving the requests elsewhere leaves the run thrown away.
  utf::List<syntax::TokenIndex> moved;
  asked.take_since(requests_mark, moved);
  b.ident("d");
  EXPECT_EQ(b.buffer().size(), 2u);
  asked.rewind(requests_mark);
  b.rewind(out_mark);
  EXPECT_FALSE(asked.any_asked());
  b.ident("e");
  b.end_group(outer, syntax::SpanId::CallSite);
  const TokenBuffer out = b.take();
  ASSERT_EQ(out.size(), 4u);
  EXPECT_TRUE(out.is_ident(0, "a") && out.is_open(1, Delim::Paren) && out.is_ident(2, "e"));
  EXPECT_EQ(out[1].partner, 3u);
}

}  // namespace
}  // namespace utf::test
