// The request rounds of opaque groups: what they cost per item shape, and the comparison with the
// run on the whole item (which support.cpp also makes for every other GoogleTest input).
#include "opaque_rounds.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "exchange.h"
#include "syntax/lexer.h"

namespace utf::dev {
namespace {

using syntax::Token;
using syntax::TokenBuffer;
using syntax::TokenIndex;

struct Case {
  std::string_view name;
  bool specialize = false;
  std::string_view attr = "\"avx2\"";
  std::string_view item;
  int rounds = 1;         // every brace group sent opaque
  int bridge_rounds = 1;  // as the Rust side sends them: module and impl bodies in full from the
                          // first call, a group asked for with everything inside it
};

TEST(OpaqueRounds, EachItemShapeCostsAFewRoundsAndGivesTheWholeRunsOutput) {
  const Case cases[] = {
      {.name = "function: its body is copied", .item = "fn f(a: u8) -> u8 { let b = { a }; b }"},
      {.name = "function with inner attributes",
       .item = "fn f() { #![allow(unused)] let b = { 1 }; }",
       .rounds = 2,
       .bridge_rounds = 2},
      {.name = "unsafe function", .item = "unsafe fn f() { g() }"},
      {.name = "impl block", .item = "impl S { fn f(&self) -> u8 { { 1 } } }", .rounds = 2},
      {.name = "trait impl whose method names Self::",
       .item = "impl T for S { type U = u8; fn f(&self) -> Self::U { if true { Self::U::MAX } else "
               "{ 0 } } }",
       .rounds = 4,
       .bridge_rounds = 2},
      {.name = "trait impl whose method names Self:: in blocks nested four deep: still two calls",
       .item = "impl T for S { type U = u8; fn f(&self) -> u8 { { { { { Self::U::MAX } } } } } }",
       .rounds = 7,
       .bridge_rounds = 2},
      {.name = "module", .item = "mod m { pub fn f() { { } } fn g() {} }", .rounds = 2},
      {.name = "impl inside a module",
       .item = "mod m { impl S { fn f(&self) {} } fn g() {} }",
       .rounds = 3},
      {.name = "module nested four deep",
       .item = "mod a { mod b { mod c { mod d { fn f() { 1 } } fn g() {} } } }",
       .rounds = 5},
      {.name = "function returning impl Trait: its body stays opaque",
       .item = "fn f() -> impl Fn() -> u8 { || { 1 } }"},
      {.name = "impl whose header holds a brace group: its body is asked for",
       .item = "impl S<{ N }> { fn f() {} }",
       .rounds = 2,
       .bridge_rounds = 2},
      {.name = "specialized module",
       .specialize = true,
       .attr = "\"avx2\", conditional(\"sse2\", target_arch = \"x86\")",
       .item = "mod m { #[for_target_feature(\"avx2\")] fn f() { 1 } impl S { fn g() {} } }",
       .rounds = 3},
      {.name = "refused item", .item = "struct S { a: u8 }"},
      {.name = "error inside a module", .item = "mod m { const fn f() {} }", .rounds = 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    syntax::Lexed attr = syntax::lex(c.attr);
    syntax::Lexed item = syntax::lex(c.item, attr.tokens.size());
    ASSERT_FALSE(attr.error || item.error);
    const OpaqueRounds r = run_opaque_rounds(c.specialize, attr.tokens, item.tokens);
    EXPECT_EQ(r.mismatch, "");
    EXPECT_EQ(r.rounds, c.rounds);
    EXPECT_EQ(r.bridge_rounds, c.bridge_rounds);
  }
}

// A rewrite that drops a group sent without contents, or builds a new group around nothing in
// its place, is caught by the encoder instead of returning an empty body.
TEST(OpaqueRounds, AnOpaqueGroupThatIsNoCopyIsAnError) {
  syntax::Lexed item = syntax::lex("fn f() { x }");
  const Sent sent = hollow(item.tokens, 0, std::vector<bool>(item.tokens.size(), false));
  TokenBuffer out = sent.buf;
  for (Token& t : out.tokens) t.origin = TokenIndex::None;
  const exchange::EncodeResult r = exchange::encode(out);
  EXPECT_NE(r.error.view().find("not a copy of its input group"), std::string::npos)
      << r.error.view();
}

}  // namespace
}  // namespace utf::dev
