// Scanning helpers shared by the parsers: angle-bracket depth and token tests.
//
// Outside delimited groups, `<` and `>` nest generic arguments. A `>` that ends `->` or `=>` is
// not a closing angle bracket; `>>` is two of them.
#pragma once

#include <cstdint>

#include "syntax/cursor.h"
#include "syntax/token.h"

namespace utf::syntax {

inline bool is_open_angle(const TokenBuffer& b, uint32_t i) { return b.is_punct(i, '<'); }

// `i` is a `>` closing an angle bracket (not the end of `->` or `=>`); `first` bounds the look-back.
inline bool is_close_angle(const TokenBuffer& b, uint32_t i, uint32_t first) {
  if (!b.is_punct(i, '>')) return false;
  if (i > first) {
    const Token& p = b[i - 1];
    if (p.kind == TokenKind::Punct && p.joint && (p.ch == '-' || p.ch == '=')) return false;
  }
  return true;
}

// Tracks angle depth while walking token trees from `first`.
struct AngleDepth {
  uint32_t first;
  int depth = 0;
  void step(const TokenBuffer& b, uint32_t i) {
    if (is_open_angle(b, i)) {
      ++depth;
    } else if (depth > 0 && is_close_angle(b, i, first)) {
      --depth;
    }
  }
};

// `i` is a lone `:` (not part of `::`).
inline bool is_single_colon(const TokenBuffer& b, uint32_t i, uint32_t first) {
  if (!b.is_punct(i, ':') || b[i].joint) return false;
  return !(i > first && b.is_punct(i - 1, ':') && b[i - 1].joint);
}

// `i` starts a `::` pair.
inline bool is_path_sep(const TokenBuffer& b, uint32_t i, uint32_t end) {
  return i + 1 < end && b.is_punct(i, ':') && b[i].joint && b.is_punct(i + 1, ':');
}

// `i`, in syntax that starts at `first`, opens the arguments of a macro call (`path!(..)`,
// `path![..]`, `path! {..}`): tokens that are the macro's input, not syntax of their own.
inline bool opens_macro_arguments(const TokenBuffer& b, uint32_t i, uint32_t first) {
  return b[i].kind == TokenKind::Open && i >= first + 2 && b.is_punct(i - 1, '!') &&
         b[i - 2].kind == TokenKind::Ident;
}

// `i`, at angle depth zero in syntax that starts at `first`, is a brace group that ends a type, a
// where clause or an item's header: braces, also as a `$b:block` fragment, except the arguments of
// a macro call in a type (`Word! {}`).
inline bool opens_body(const TokenBuffer& b, uint32_t i, uint32_t first) {
  return b.is_open(peel_invisible(b, i), Delim::Brace) && !opens_macro_arguments(b, i, first);
}

}  // namespace utf::syntax
