// Lexer: Rust source text to a token buffer.
//
// `lex` produces the tokens a procedural macro receives for the same text, so the core can be fed
// (and tested with) plain Rust source: comments vanish, doc comments become `#[doc = "..."]`
// attributes, a lifetime `'a` is a joint `'` punct followed by an identifier, multi-character
// operators are single-character puncts whose `joint` flag says the next character is punctuation
// too, and literals keep their exact source text. The accepted language is that of the 2021
// edition (an unknown prefix such as `foo"x"` or `foo#` is an error).
//
// Spans: every token made from source text gets a fresh span id, handed out in order from 1;
// `spans[id]` is where it starts (1-based line, column counted in characters). All tokens of a doc
// attribute share the span of the comment. `spans[0]` is the call site {0, 0}. Token i has origin
// `first_origin + i`.
//
// Invariants of the result, error or not: groups are balanced and `partner` links are set;
// identifier and literal texts view the source or the buffer's arena, so the source must outlive
// the result (and the result must not be copied while its views point into its own arena).
// On error, `tokens` holds what was lexed before the error, with every open group closed by a
// Close token carrying its opening delimiter's span.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/token.h"

namespace utf::syntax {

// A source position: 1-based line and column; {0, 0} is the call site.
struct LineCol {
  uint32_t line = 0;
  uint32_t column = 0;
  friend bool operator==(const LineCol&, const LineCol&) = default;
};

struct LexError {
  std::string message;
  LineCol at;
};

struct Lexed {
  TokenBuffer tokens;
  std::vector<LineCol> spans;     // index = SpanId; spans[0] is the call site {0, 0}
  std::optional<LexError> error;  // set when the text cannot be lexed

  // Whether `span` names an entry of `spans`.
  bool knows(SpanId span) const { return span.id < spans.size(); }
  // The source position of `span`; the call site's {0, 0} for an id the lexer did not hand out.
  LineCol at(SpanId span) const { return knows(span) ? spans[span.id] : LineCol{}; }
};

// Lexes `source` (a leading UTF-8 byte order mark is skipped). Never fails other than through
// `error`; runs in time linear in the source size and without recursion.
Lexed lex(std::string_view source, uint32_t first_origin = 0);

}  // namespace utf::syntax
