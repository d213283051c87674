// Hand-built input buffer tests: linking groups, cutting ranges out, moving span ids.
#include "syntax/token_buffers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "syntax/lexer.h"
#include "syntax/printer.h"

namespace utf::syntax {
namespace {

struct ExtractCase {
  std::string_view source;
  // Half-open token indices: {1, 7} takes tokens 1 to 6.
  Range range;
  std::optional<std::string_view> expect;  // the piece printed; nothing when it cuts a group
};

// A range is refused when it holds one delimiter of a group without the other: {3, 10} includes
// `)` at 6 but not its `(` at 1. The empty range {5, 5} gives an empty buffer rather than nothing,
// although index 5 is a closing bracket.
TEST(TokenBuffers, ExtractKeepsWholeTreesOnly) {
  // Tokens of `a (b [c]) {d} e`: a 0, ( 1, b 2, [ 3, c 4, ] 5, ) 6, { 7, d 8, } 9, e 10.
  const std::string_view source = "a (b [c]) {d} e";
  const ExtractCase cases[] = {
      {.source = source, .range = {1, 7}, .expect = "(b [c])"},
      {.source = source, .range = {3, 10}, .expect = std::nullopt},
      {.source = source, .range = {0, 11}, .expect = "a (b [c]) {d} e"},
      {.source = source, .range = {2, 5}, .expect = std::nullopt},
      {.source = source, .range = {6, 8}, .expect = std::nullopt},
      {.source = source, .range = {5, 5}, .expect = ""},
  };
  for (const ExtractCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.range.begin << ".." << c.range.end);
    const Lexed lexed = lex(c.source);
    const std::optional<TokenBuffer> piece = extract(lexed.tokens, c.range, 7);
    ASSERT_EQ(piece.has_value(), c.expect.has_value());
    if (!piece) continue;
    EXPECT_EQ(print(*piece), *c.expect);
    for (uint32_t i = 0; i < piece->size(); ++i) {
      const Token& t = (*piece)[i];
      // Origins count from the base passed to extract, not from the source position: for {1, 7},
      // the `(` at 1 gets origin 7.
      EXPECT_EQ(t.origin, TokenIndex(7 + i));
      if (t.kind == TokenKind::Open || t.kind == TokenKind::Close) {
        // Partners must be indices within the piece: in `(b [c])` the outer pair, 1 and 6 in the
        // source, becomes 0 and 5. The bound is asserted first because the next line indexes with
        // it.
        ASSERT_LT(t.partner, piece->size());
        EXPECT_EQ((*piece)[t.partner].partner, i);
      }
    }
  }
}

TEST(TokenBuffers, LinkReportsUnbalancedGroups) {
  const Lexed lexed = lex("(a) [b]");
  TokenBuffer whole = lexed.tokens;
  EXPECT_TRUE(link_as_input(whole, 0));
  TokenBuffer unclosed;
  // Takes `(a`, whose group never closes.
  unclosed.tokens.append(lexed.tokens.tokens.begin(), lexed.tokens.tokens.begin() + 2);
  EXPECT_FALSE(link_as_input(unclosed, 0));
  TokenBuffer unopened;
  // Takes `) [b]`: the stray closer alone must fail the link, though the group after it is
  // balanced.
  unopened.tokens.append(lexed.tokens.tokens.begin() + 2, lexed.tokens.tokens.end());
  EXPECT_FALSE(link_as_input(unopened, 0));
}

TEST(TokenBuffers, ShiftSpansLeavesTheCallSite) {
  TokenBuffer b = lex("(a)").tokens;
  b.tokens[1].span = SpanId::CallSite;
  // Both ids are saved before the shift, which changes the buffer in place; a group's own span has
  // to move along with its delimiter's span.
  const SpanId open = b[0].span, whole = b[0].group_span;
  shift_spans(b, 10);
  EXPECT_EQ(b[0].span, SpanId(open.id + 10));
  EXPECT_EQ(b[0].group_span, SpanId(whole.id + 10));
  EXPECT_EQ(b[1].span, SpanId::CallSite);
}

}  // namespace
}  // namespace utf::syntax
