// A parse cursor over one scope of a token buffer.
//
// A cursor is a cheap copyable position plus the end of its scope (the tokens of one stream or of
// one group's contents). It moves by whole token trees. When it runs out of tokens, errors point at
// `end_span`: the closing delimiter of the group being parsed, or the call site at the top level.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "syntax/builder.h"
#include "syntax/error.h"
#include "syntax/token.h"

namespace utf::syntax {

class Cursor {
 public:
  // All tokens [begin, end) of a stream handed over by the compiler.
  static Cursor top_level(const TokenBuffer& buf, uint32_t begin, uint32_t end);
  // The contents of the group opened at `open`, parsed as an argument list of its own: a left-over
  // token is "unexpected token", running out points at the closing delimiter.
  static Cursor arguments(const TokenBuffer& buf, uint32_t open);
  // The contents of the group opened at `open`, parsed as part of the enclosing syntax: a left-over
  // token is "unexpected token, expected `)`" (or `}` / `]`).
  static Cursor inside(const TokenBuffer& buf, uint32_t open);

  const TokenBuffer& buffer() const { return *buf_; }
  uint32_t pos() const { return pos_; }
  uint32_t end() const { return end_; }
  bool eof() const { return pos_ >= end_; }
  const Token& peek() const { return (*buf_)[pos_]; }

  bool peek_ident(std::string_view text) const { return !eof() && buf_->is_ident(pos_, text); }
  bool peek_punct(char c) const { return !eof() && buf_->is_punct(pos_, c); }
  bool peek_kind(TokenKind kind) const { return !eof() && peek().kind == kind; }
  bool peek_open(Delim d) const { return !eof() && buf_->is_open(pos_, d); }
  // Index of the token tree `n` trees ahead, or nothing past the end.
  std::optional<uint32_t> ahead(uint32_t n) const;

  // Returns the index of the next token tree and moves past it. Not at the end.
  uint32_t bump();
  void seek(uint32_t pos) { pos_ = pos; }

  // Span of the next token (a group's opening delimiter), or the end span.
  SpanId span() const;
  SpanId end_span() const { return end_span_; }

  // `expected` at the next token, or "unexpected end of input, " + `expected` at the end span.
  Error error(std::string_view expected) const;

  // Parses one plain or raw string literal (one wrapped in an invisible group counts).
  Expected<uint32_t> parse_string_literal();

  // An error for the first left-over token, if any.
  std::optional<Error> check_end() const;

 private:
  Cursor(const TokenBuffer& buf, uint32_t begin, uint32_t end, SpanId end_span, char closer)
      : buf_(&buf), pos_(begin), end_(end), end_span_(end_span), closer_(closer) {}

  const TokenBuffer* buf_;
  uint32_t pos_;
  uint32_t end_;
  SpanId end_span_;
  char closer_;  // 0 for a stream or an argument list, else the group's closing delimiter
};

// Macro fragments. A `macro_rules!` substitution (`$t:ty`, `$l:lifetime`, `$p:pat`, `$b:block`,
// `$v:vis`, `$m:meta`, `$i:item`, `$e:expr`, ...) reaches the macro as an invisible group around
// the fragment's tokens; `$i:ident` and `$x:tt` arrive bare. The parser keeps such a group as one
// token tree, so that it is copied whole, and looks through it with these functions wherever the
// fragment's own tokens decide the syntax; no other code looks into invisible groups.

// The tokens `r` stands for: inside the invisible groups that enclose exactly `r`, repeatedly.
Range look_through(const TokenBuffer& buf, Range r);
// The token tree at `i` looked through: the one token tree inside the invisible groups around it,
// or `i` itself when they hold several trees or none.
uint32_t peel_invisible(const TokenBuffer& buf, uint32_t i);
// One past the lifetime at `i` (`'a`, or an invisible group around one) within [i, end), or
// nothing when no lifetime starts there.
std::optional<uint32_t> lifetime_end(const TokenBuffer& buf, uint32_t i, uint32_t end);

}  // namespace utf::syntax
