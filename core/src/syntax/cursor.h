// A parse cursor over one scope of a token buffer: the only way the parsers read tokens.
//
// A cursor is a cheap copyable position plus the end of its scope (the tokens of one stream or of
// one group's contents). It never changes: each step tries one thing at the cursor and returns a
// `Step`, the token it read and the cursor after it, or a failed step that reads nothing. Steps
// move by whole token trees. A parse reads as a sequence of named steps:
//
//   Cursor c = ...;
//   if (take(c, c.ident("fn"))) name = take(c, c.ident());
//
// Macro fragments. A `macro_rules!` substitution (`$t:ty`, `$l:lifetime`, `$b:block`, `$v:vis`,
// `$m:meta`, `$i:item`, `$e:expr`, ...) reaches the macro as an invisible group around the
// fragment's tokens; `$i:ident` and `$x:tt` arrive bare. The parser keeps such a group as one token
// tree, so that it is copied whole. The steps for what a fragment can stand for alone (`lifetime`,
// `literal`, `block`, `fragment`) look through the invisible groups around it, all in `through`;
// the other steps read tokens as they are, and `invisible` sees an invisible group itself.
//
// When a cursor runs out of tokens, errors point at `end_span`: the closing delimiter of the group
// being parsed, or the call site at the top level.
#pragma once

#include <cstdint>

#include "base/str.h"
#include "check.h"
#include "syntax/error.h"
#include "syntax/scan.h"
#include "syntax/token.h"

namespace utf::syntax {

struct Step;

class Cursor {
 public:
  // All tokens [begin, end) of a stream handed over by the compiler.
  static Cursor top_level(const TokenBuffer& buf, uint32_t begin, uint32_t end) {
    UTF_DCHECK(begin <= end && end <= buf.size());
    return Cursor(buf, begin, end, SpanId::CallSite, 0);
  }
  // The token trees of `r`, a range of parsed syntax, read on their own.
  static Cursor over(const TokenBuffer& buf, Range r) { return top_level(buf, r.begin, r.end); }
  // The contents of the group opened at `open`, parsed as an argument list of its own: a left-over
  // token is "unexpected token", running out points at the closing delimiter.
  static Cursor arguments(const TokenBuffer& buf, TokenIndex open) {
    return contents(buf, open, false);
  }
  // The contents of the group opened at `open`, parsed as part of the enclosing syntax: a left-over
  // token is "unexpected token, expected `)`" (or `}` / `]`).
  static Cursor inside(const TokenBuffer& buf, TokenIndex open) {
    return contents(buf, open, true);
  }

  const TokenBuffer& buffer() const { return *buf_; }
  // Whether the scope has no token left.
  bool end() const { return pos_ >= end_; }
  // The position of the cursor: a bound of the ranges parsed syntax holds.
  uint32_t pos() const { return pos_; }

  // The steps. Each matches at most one token tree (`path_sep` two tokens, `angle_args` a run).
  inline Step tree() const;               // any token tree, as it is
  inline Step invisible() const;          // an invisible group itself: its Open
  inline Step fragment() const;           // the one token tree a fragment holds, or any tree
  inline Step block() const;              // a brace group, also as a `$b:block` fragment
  inline Step ident() const;              // any identifier
  inline Step ident(Str word) const;      // the identifier `word`
  inline Step punct(char c) const;        // the punctuation character `c`
  inline Step joint_punct(char c) const;  // `c` glued to the next character
  inline Step alone(char c) const;        // `c` glued to no neighbouring character
  inline Step close_angle() const;        // a `>` that closes an angle bracket
  inline Step path_sep() const;           // `::`: its first colon
  Step lifetime() const;                  // `'a`: its `'`, or the invisible group around it
  inline Step group() const;              // any group: its Open
  inline Step group(Delim d) const;       // a group with delimiter `d`: its Open
  inline Step literal() const;            // a literal, also as a `$l:literal` fragment
  inline Step arrow() const;              // `->`: its `-`
  // `<` up to its matching `>` (not the end of `->` or `=>`; `>>` is two): the `<`. Fails when the
  // scope ends first.
  Step angle_args() const;

  // Moves over token trees, counting `<` and `>` as `angle_args` does, up to the first tree for
  // which `stop(cursor, depth)` holds (`depth` is the angle depth there), or the end of the scope.
  template <class Stop>
  Cursor skip_until(Stop&& stop) const;

  // The tokens from this cursor up to `later` (a cursor after it in the same scope).
  Range until(const Cursor& later) const {
    UTF_DCHECK(buf_ == later.buf_ && pos_ <= later.pos_ && later.pos_ <= end_);
    return {pos_, later.pos_};
  }
  // The tokens left in the scope.
  Range rest() const { return {pos_, end_}; }
  // This cursor with its scope ending at `stop` (a cursor after it in the same scope).
  Cursor up_to(const Cursor& stop) const {
    UTF_DCHECK(buf_ == stop.buf_ && pos_ <= stop.pos_ && stop.pos_ <= end_);
    Cursor c = *this;
    c.end_ = stop.pos_;
    return c;
  }
  // The cursor of this scope at `position`, a bound of syntax parsed in it.
  Cursor at(uint32_t position) const {
    UTF_DCHECK(position <= end_);
    Cursor c = *this;
    c.pos_ = position;
    return c;
  }
  // The cursor at the end of the scope.
  Cursor at_end() const { return at(end_); }
  // The tree at this cursor follows `name!`, both after `from`: it holds a macro call's input.
  bool follows_macro_name(const Cursor& from) const {
    return !end() && opens_macro_arguments(*buf_, pos_, from.pos_);
  }
  // A brace group that ends a type, a where clause or an item's header, in syntax that starts at
  // `from`: braces, also as a `$b:block` fragment, except the arguments of a macro call in a type
  // (`Word! {}`).
  inline bool opens_body(const Cursor& from) const;

  // Span of the next token (a group's opening delimiter), or the end span.
  SpanId span() const { return end() ? end_span_ : (*buf_)[pos_].span; }
  SpanId end_span() const { return end_span_; }

  // `expected` at the next token, or "unexpected end of input, " + `expected` at the end span.
  Error error(Str expected) const;
  // Success at the end of the scope, else an error for the first left-over token.
  Status check_end() const;

 private:
  friend struct Step;
  Cursor(const TokenBuffer& buf, uint32_t begin, uint32_t end, SpanId end_span, char closer)
      : buf_(&buf), pos_(begin), end_(end), end_span_(end_span), closer_(closer) {}

  static inline Cursor contents(const TokenBuffer& buf, TokenIndex open, bool enclosed);
  inline Step step(uint32_t token) const;  // matched `token`; the rest starts after the tree
  inline Step fail() const;
  // The token tree at the cursor, inside the invisible groups that enclose exactly it; the one
  // place that looks through them.
  uint32_t through() const { return buf_->is_open(pos_, Delim::None) ? through_invisible() : pos_; }
  uint32_t through_invisible() const;

  const TokenBuffer* buf_;
  uint32_t pos_;
  uint32_t end_;
  SpanId end_span_;
  char closer_;  // 0 for a stream or an argument list, else the group's closing delimiter
};

// What a step read: `token` (None when the step did not match) and the cursor after it (the
// cursor it started from when it did not match).
struct Step {
  TokenIndex token;
  Cursor rest;
  explicit operator bool() const { return static_cast<bool>(token); }
};

// Parses one plain or raw string literal (one wrapped in an invisible group counts) and moves past
// it.
Expected<TokenIndex> parse_string_literal(Cursor& c);

// Takes a step that matched: moves `c` to its rest. Returns the token (None when it did not match,
// and `c` stays).
inline TokenIndex take(Cursor& c, const Step& s) {
  if (s) c = s.rest;
  return s.token;
}

// The contents of a group: its closing delimiter is the end span; `enclosed` contents end with
// it, so a left-over token is reported as not being that delimiter.
inline Cursor Cursor::contents(const TokenBuffer& buf, TokenIndex open, bool enclosed) {
  buf.request_contents(open);
  const uint32_t close = buf[open].partner;
  UTF_DCHECK(buf[open].kind == TokenKind::Open && buf[close].partner == open.index);
  return Cursor(buf, open.index + 1, close, buf[close].span,
                enclosed ? closer_of(buf[open].delim) : 0);
}

inline Step Cursor::step(uint32_t token) const {
  UTF_DCHECK(pos_ < end_ && buf_->next(pos_) <= end_);
  Cursor rest = *this;
  rest.pos_ = buf_->next(pos_);
  return {TokenIndex(token), rest};
}

inline Step Cursor::fail() const { return {TokenIndex::None, *this}; }

inline Step Cursor::tree() const { return end() ? fail() : step(pos_); }

inline Step Cursor::invisible() const {
  return !end() && buf_->is_open(pos_, Delim::None) ? step(pos_) : fail();
}

inline Step Cursor::fragment() const { return end() ? fail() : step(through()); }

inline Step Cursor::block() const {
  const Step s = fragment();
  return s && buf_->is_open(s.token.index, Delim::Brace) ? s : fail();
}

inline bool Cursor::opens_body(const Cursor& from) const {
  return block() && !follows_macro_name(from);
}

inline Step Cursor::ident() const {
  return !end() && (*buf_)[pos_].kind == TokenKind::Ident ? step(pos_) : fail();
}

inline Step Cursor::ident(Str word) const {
  return !end() && buf_->is_ident(pos_, word) ? step(pos_) : fail();
}

inline Step Cursor::punct(char c) const {
  return !end() && buf_->is_punct(pos_, c) ? step(pos_) : fail();
}

inline Step Cursor::joint_punct(char c) const {
  return !end() && buf_->is_punct(pos_, c) && (*buf_)[pos_].joint ? step(pos_) : fail();
}

inline Step Cursor::alone(char c) const {
  return !end() && is_lone_punct(*buf_, pos_, c) ? step(pos_) : fail();
}

inline Step Cursor::close_angle() const {
  return !end() && angle_delta(*buf_, pos_) < 0 ? step(pos_) : fail();
}

inline Step Cursor::path_sep() const {
  Step first = joint_punct(':');
  Step second = first ? first.rest.punct(':') : first;
  return second ? Step{first.token, second.rest} : fail();
}

inline Step Cursor::arrow() const {
  Step minus = joint_punct('-');
  Step gt = minus ? minus.rest.punct('>') : minus;
  return gt ? Step{minus.token, gt.rest} : fail();
}

inline Step Cursor::group() const {
  return !end() && (*buf_)[pos_].kind == TokenKind::Open ? step(pos_) : fail();
}

inline Step Cursor::group(Delim d) const {
  return !end() && buf_->is_open(pos_, d) ? step(pos_) : fail();
}

inline Step Cursor::literal() const {
  const Step s = fragment();
  return s && (*buf_)[s.token].kind == TokenKind::Literal ? s : fail();
}

template <class Stop>
Cursor Cursor::skip_until(Stop&& stop) const {
  Cursor c = *this;
  int depth = 0;
  while (!c.end()) {
    if (stop(static_cast<const Cursor&>(c), depth)) break;
    const int delta = angle_delta(*buf_, c.pos_);
    if (delta > 0 || depth > 0) depth += delta;
    c.pos_ = buf_->next(c.pos_);
  }
  return c;
}

}  // namespace utf::syntax
