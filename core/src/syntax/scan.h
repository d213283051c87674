// Token tests on buffer positions, shared by the cursor and by the token walkers that work on
// positions token by token (the local trait's header walk): one home for each rule.
//
// Outside delimited groups, `<` and `>` nest generic arguments. A `>` that ends `->` or `=>` is
// not a closing angle bracket; `>>` is two of them.
#pragma once

#include <cstdint>

#include "syntax/token.h"

namespace utf::syntax {

// The tokens `r` stands for: inside the invisible groups that enclose exactly `r`, repeatedly.
inline Range look_through(const TokenBuffer& buf, Range r) {
  while (r.end - r.begin >= 2 && buf.is_open(r.begin, Delim::None) &&
         buf[r.begin].partner == r.end - 1) {
    r = {r.begin + 1, r.end - 1};
  }
  return r;
}

// How the token at `i` changes the angle depth: +1 for `<`, -1 for a closing `>`, else 0.
inline int angle_delta(const TokenBuffer& b, uint32_t i) {
  if (b.is_punct(i, '<')) return 1;
  if (!b.is_punct(i, '>')) return 0;
  if (i > 0) {  // the `>` of `->` or `=>` closes nothing
    const Token& p = b[i - 1];
    if (p.kind == TokenKind::Punct && p.joint && (p.ch == '-' || p.ch == '=')) return 0;
  }
  return -1;
}

// `i` is the punctuation character `c` glued to no neighbour: not the start or the end of a
// longer operator (a lone `:`, not `::`; a lone `=`, not `==`, `<=`, `=>`).
inline bool is_lone_punct(const TokenBuffer& b, uint32_t i, char c) {
  if (!b.is_punct(i, c) || b[i].joint) return false;
  return !(i > 0 && b[i - 1].kind == TokenKind::Punct && b[i - 1].joint);
}

// `i` starts a `::` pair within [i, end).
inline bool is_path_sep(const TokenBuffer& b, uint32_t i, uint32_t end) {
  return i + 1 < end && b.is_punct(i, ':') && b[i].joint && b.is_punct(i + 1, ':');
}

// `i`, in syntax that starts at `first`, opens the arguments of a macro call (`path!(..)`,
// `path![..]`, `path! {..}`): tokens that are the macro's input, not syntax of their own.
inline bool opens_macro_arguments(const TokenBuffer& b, uint32_t i, uint32_t first) {
  return b[i].kind == TokenKind::Open && i >= first + 2 && b.is_punct(i - 1, '!') &&
         b[i - 2].kind == TokenKind::Ident;
}

// One past the lifetime at `i` (`'a`, or an invisible group around one) within [i, end), or `i`
// itself when no lifetime starts there.
inline uint32_t lifetime_end(const TokenBuffer& b, uint32_t i, uint32_t end) {
  auto is_lifetime = [&](Range r) {
    return r.end == r.begin + 2 && b.is_punct(r.begin, '\'') &&
           b[r.begin + 1].kind == TokenKind::Ident;
  };
  if (i + 2 <= end && is_lifetime({i, i + 2})) return i + 2;
  if (i >= end || !b.is_open(i, Delim::None)) return i;
  if (!is_lifetime(look_through(b, {i, b.next(i)}))) return i;
  return b.next(i);
}

}  // namespace utf::syntax
