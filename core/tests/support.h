// Test support: run an entry on Rust source text and read its output as text.
//
// Attribute and item texts are lexed with the core's lexer. Spans are numbered across both inputs,
// so an output token's span can be told as "line:column" of the input it came from ("a" or "i"
// prefix for attribute or item) or "cs" for the call site.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "std_text.h"
#include "syntax/lexer.h"
#include "syntax/token.h"

namespace utf::test {

enum class Entry { TargetFeature, Specialize };

struct Expansion {
  std::string attr_source, item_source;
  syntax::Lexed attr, item;
  syntax::TokenBuffer out;

  // The output printed as source text.
  std::string text() const;
  // Each compile error of the output, at any depth, as "message @ 3:5" (item position) joined by
  // " | "; for an error at the attribute, "@ a1:2"; at the call site "@ cs". Empty when none.
  std::string errors() const;
  // Where a span points: "3:5", "a1:2", "cs", or "cs@3:5" for call-site resolution at 3:5.
  std::string where(syntax::SpanId span) const;
  // The output with every token followed by "@where": for span checks.
  std::string annotated() const;
};

Expansion expand(Entry entry, std::string_view attr, std::string_view item);

// A literal text that the core's lexer refuses but the compiler hands over (`"\x80"`): written
// as `lexed` in the sources, given to the entry as `given`.
struct LiteralText {
  std::string_view lexed, given;
};
// As `expand`, with the texts of literals replaced as listed after lexing.
Expansion expand_with_literals(Entry entry, std::string_view attr, std::string_view item,
                               const std::vector<LiteralText>& replace);

// Checks that the output is the input item, token for token: kinds, texts, spacing, delimiters
// and spans.
void expect_unchanged(const Expansion& e);

// `source` lexed and printed again: expected texts are compared in this normal form.
std::string normalize(std::string_view source);

}  // namespace utf::test

namespace utf {
// Prints a text in a failed expectation or a test's message.
inline std::ostream& operator<<(std::ostream& os, const Text& text) { return os << text.view(); }
}  // namespace utf

namespace utf::syntax {
// Prints a span id in a failed expectation.
inline void PrintTo(SpanId span, std::ostream* os) {
  *os << (span.resolves_at_call_site() ? "call_site_at(" : "SpanId(") << span.location().id << ")";
}
}  // namespace utf::syntax
