// Printer tests: lexed source and hand-built buffers against the exact text printed.
#include "syntax/printer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "syntax/lexer.h"
#include "syntax/token_buffers.h"

namespace utf::syntax {
namespace {

struct Case {
  std::string_view input;
  std::string_view expect;
};

// Spacing comes from the tokens, not from the input's blanks: `x+=1` gains spaces around `+=`,
// while `( ( ) [ a ] )` loses those just inside its delimiters.
TEST(Printer, SpacesTokenTreesAndGluesJointPuncts) {
  const Case cases[] = {
      {.input = "a::b->c", .expect = "a :: b -> c"},
      {.input = "fn f<'a>(x: &'a u8) {}", .expect = "fn f < 'a > (x : & 'a u8) {}"},
      {.input = "x+=1;y..=2", .expect = "x += 1 ; y ..= 2"},
      {.input = "#![doc = \"x\"] /// y", .expect = "#! [doc = \"x\"] # [doc = \" y\"]"},
      {.input = "  r#\"a\"#  'r#b  1.0f32\n", .expect = "r#\"a\"# 'r#b 1.0f32"},
      {.input = "( ( ) [ a ] )", .expect = "(() [a])"},
      {.input = "", .expect = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Lexed lexed = lex(c.input);
    // The message is streamed only when the assertion fails, so `error` is never dereferenced
    // while empty.
    ASSERT_FALSE(lexed.error.has_value()) << lexed.error->message;
    EXPECT_EQ(print(lexed.tokens), c.expect);
  }
}

Token ident(Str text) { return Token::ident(text, SpanId::CallSite); }

Token punct(char ch, bool joint) { return Token::punct(ch, joint, SpanId::CallSite); }

// Builds a buffer from tokens, with the partners of Open and Close tokens linked.
TokenBuffer buffer(utf::List<Token> tokens) {
  TokenBuffer buf;
  buf.tokens = std::move(tokens);
  link_as_input(buf, 0);
  return buf;
}

// The partner index is not set here; `buffer` links it once the whole list is known, so these
// tokens should reach the printer through it.
Token open(Delim d) { return Token::open(d, SpanId::CallSite, SpanId::CallSite); }

Token close(Delim d) { return Token::close(d, SpanId::CallSite, SpanId::CallSite); }

struct BufferCase {
  std::string_view name;
  utf::List<Token> tokens;
  std::string_view expect;
};

TEST(Printer, BuiltBuffers) {
  const BufferCase cases[] = {
      {.name = "invisible group prints its contents",
       .tokens = {ident("a"), open(Delim::None), ident("b"), punct('+', false), close(Delim::None),
                  ident("c")},
       .expect = "a b + c"},
      {.name = "empty invisible groups leave no trace",
       .tokens = {ident("a"), open(Delim::None), close(Delim::None), ident("b")},
       .expect = "a b"},
      {.name = "joint punct glues through an invisible group",
       .tokens = {punct(':', true), open(Delim::None), punct(':', false), close(Delim::None),
                  ident("x")},
       .expect = ":: x"},
      {.name = "joint punct before an identifier",
       .tokens = {punct('$', true), ident("x")},
       .expect = "$x"},
      {.name = "joint slash never opens a comment",
       .tokens = {punct('/', true), punct('/', true), punct('*', false)},
       .expect = "/ / *"},
      {.name = "lifetime quote glues even when not marked joint",
       .tokens = {punct('\'', false), ident("a")},
       .expect = "'a"},
  };
  for (const BufferCase& c : cases) {
    SCOPED_TRACE(c.name);
    // `cases` is const, so the list is copied into the by-value parameter and linking changes only
    // that copy.
    EXPECT_EQ(print(buffer(c.tokens)), c.expect);
  }
}

TEST(Printer, RangesAreHalfOpenAndClamped) {
  const Lexed lexed = lex("a (b c) d");
  ASSERT_FALSE(lexed.error.has_value());
  // The bounds are token indices: `a` is 0, `(` 1, `b` 2, `c` 3, `)` 4 and `d` 5. Thus 1 to 5
  // takes the group and stops before `d`.
  EXPECT_EQ(print(lexed.tokens, 1, 5), "(b c)");
  EXPECT_EQ(print(lexed.tokens, 2, 4), "b c");
  // The end is clamped to the six tokens, leaving just index 5.
  EXPECT_EQ(print(lexed.tokens, 5, 100), "d");
  // A start past the end gives an empty text.
  EXPECT_EQ(print(lexed.tokens, 4, 2), "");
}

}  // namespace
}  // namespace utf::syntax
