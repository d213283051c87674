// Parentheses that keep the grouping of invisible groups at the levels the caller rebuilds; see
// parenthesize_invisible_groups in exchange.h.
//
// The compiler's parser reads an invisible group that a macro returns as if its delimiters were not
// there, even a clone of an input group; only an invisible group inside a group that travels as a
// reference, an exact clone of an input group, keeps the compiler's own delimiters. The caller
// rebuilds every level of the output except the contents of such clones, so every invisible group
// the encoder visits, in full or as a reference, loses its grouping unless it gets parentheses.
// It gets them where a neighbouring token binds tighter than its contents would and the contents
// are more than an atom; parentheses are valid around every such expression, type and pattern.
#include <string>
#include <string_view>
#include <vector>

#include "exchange.h"
#include "syntax/cursor.h"

namespace utf::exchange {
namespace {

using syntax::Delim;
using syntax::Token;
using syntax::TokenBuffer;
using syntax::TokenKind;

enum class InvisibleContents : uint8_t {
  Atom,             // nothing, one token tree, a lifetime, a path, an item: left as it is
  NegativeLiteral,  // `-1`: only a method call or field access after it binds tighter
  Compound,         // anything else: an expression, type or pattern of several parts
};

// [begin, end) is a path: an optional `::`, then identifiers with optional generic arguments
// (`<...>` or `::<...>`) joined by `::`.
bool is_plain_path(const TokenBuffer& b, uint32_t begin, uint32_t end) {
  syntax::Cursor c = syntax::Cursor::over(b, {begin, end});
  take(c, c.path_sep());
  while (take(c, c.ident())) {
    const bool sep = static_cast<bool>(take(c, c.path_sep()));
    if (c.punct('<')) {
      const syntax::Step args = c.angle_args();
      if (!args) return false;
      c = args.rest;
      if (c.end()) return true;
      if (!take(c, c.path_sep())) return false;
    } else if (!sep) {
      return c.end();
    }
  }
  return false;
}

// [begin, end) is an item, a statement or a visibility (it starts with an attribute or a keyword
// that begins no expression, type or pattern): no operand, and parentheses around it are invalid.
bool is_item_or_visibility(const TokenBuffer& b, uint32_t begin, uint32_t end) {
  if (b.is_punct(begin, '#')) return true;
  if (b[begin].kind != TokenKind::Ident) return false;
  constexpr std::string_view kAlways[] = {"pub",  "struct", "enum", "trait",       "mod",   "use",
                                          "type", "static", "let",  "macro_rules", "extern"};
  const std::string_view word = b[begin].text;
  for (std::string_view always : kAlways) {
    if (word == always) return true;
  }
  const bool ident_next = begin + 1 < end && b[begin + 1].kind == TokenKind::Ident;
  if (word == "fn" || word == "const" || word == "unsafe" || word == "union") return ident_next;
  if (word == "async") return b.is_ident(begin + 1, "fn") || b.is_ident(begin + 1, "unsafe");
  if (word == "impl") {  // an impl block ends with its body; an `impl Trait` type never does
    return b[end - 1].kind == TokenKind::Close && b[end - 1].delim == Delim::Brace;
  }
  return false;
}

// What the invisible group opened at `open` holds, looking through invisible groups nested in it.
InvisibleContents invisible_contents(const TokenBuffer& b, uint32_t open) {
  const auto [begin, end] = syntax::look_through(b, syntax::Range{open, b[open].partner + 1});
  if (begin >= end || b.next(begin) == end) return InvisibleContents::Atom;
  if (end - begin == 2 && b[begin + 1].kind == TokenKind::Ident && b.is_punct(begin, '\'')) {
    return InvisibleContents::Atom;
  }
  if (end - begin == 2 && b[begin + 1].kind == TokenKind::Literal && b.is_punct(begin, '-')) {
    return InvisibleContents::NegativeLiteral;
  }
  return is_item_or_visibility(b, begin, end) || is_plain_path(b, begin, end)
             ? InvisibleContents::Atom
             : InvisibleContents::Compound;
}

// The length of the operator at the start of `s`, a run of glued punctuation characters.
size_t operator_length(std::string_view s) {
  constexpr std::string_view kLong[] = {
      "<<=", ">>=", "...", "..=", "::", "->", "=>", "==", "!=", "<=", ">=", "&&",
      "||",  "+=",  "-=",  "*=",  "/=", "%=", "^=", "&=", "|=", "<<", ">>", ".."};
  for (std::string_view op : kLong) {
    if (s.substr(0, op.size()) == op) return op.size();
  }
  return 1;
}

// Operators that separate rather than bind: what stands beside them is a whole expression, type
// or pattern either way.
bool is_separator(std::string_view op) {
  constexpr std::string_view kSeparators[] = {",",  ";",  ":",   "=",   "=>", "->",
                                              "+=", "-=", "*=",  "/=",  "%=", "^=",
                                              "&=", "|=", "<<=", ">>=", "#",  "$"};
  for (std::string_view separator : kSeparators) {
    if (op == separator) return true;
  }
  return false;
}

// Whether the token tree before the one at `i` binds tighter than a compound would: an operator,
// `as`, or a reference or pointer type's `&mut`, `&'a`, `*const`, `*mut`.
bool binds_before(const TokenBuffer& b, uint32_t i) {
  if (i == 0) return false;
  uint32_t p = i;  // one past the token looked at
  bool qualified = false;
  if (b.is_ident(p - 1, "mut") || b.is_ident(p - 1, "const")) {
    --p;
    qualified = true;
  }
  if (p >= 2 && b[p - 1].kind == TokenKind::Ident && b.is_punct(p - 2, '\'') && b[p - 2].joint) {
    p -= 2;
    qualified = true;
  }
  if (qualified) return p > 0 && (b.is_punct(p - 1, '&') || b.is_punct(p - 1, '*'));
  if (b.is_ident(p - 1, "as")) return true;
  if (b[p - 1].kind != TokenKind::Punct) return false;
  uint32_t first = p - 1;
  while (first > 0 && b[first - 1].kind == TokenKind::Punct && b[first - 1].joint) --first;
  std::string run;
  for (uint32_t k = first; k < p; ++k) run += b[k].ch;
  std::string_view rest = run;
  for (size_t len = operator_length(rest); len < rest.size(); len = operator_length(rest)) {
    rest.remove_prefix(len);
  }
  return !is_separator(rest);
}

// The operator that starts at `j`, or "" when no punctuation is there.
std::string next_operator(const TokenBuffer& b, uint32_t j) {
  std::string run;
  for (uint32_t k = j; k < b.size() && b[k].kind == TokenKind::Punct && run.size() < 3; ++k) {
    run += b[k].ch;
    if (!b[k].joint) break;
  }
  return run.substr(0, run.empty() ? 0 : operator_length(run));
}

// Whether the token tree at `j`, after a group, binds tighter than a compound would: an operator,
// `as`, or a call's or index's group.
bool binds_after(const TokenBuffer& b, uint32_t j) {
  if (j >= b.size()) return false;
  const Token& t = b[j];
  switch (t.kind) {
    case TokenKind::Ident:
      return t.text == "as";
    case TokenKind::Open:
      return t.delim == Delim::Paren || t.delim == Delim::Bracket;
    case TokenKind::Punct:
      return !is_separator(next_operator(b, j));
    default:
      return false;
  }
}

bool needs_parentheses(const TokenBuffer& b, uint32_t open) {
  const uint32_t close = b[open].partner;
  if (close <= open || close >= b.size()) return false;
  switch (invisible_contents(b, open)) {
    case InvisibleContents::Atom:
      return false;
    case InvisibleContents::NegativeLiteral:
      return next_operator(b, close + 1) == ".";
    case InvisibleContents::Compound:
      break;
  }
  const bool has_previous = open > 0 && b[open - 1].kind != TokenKind::Open;
  return (has_previous && binds_before(b, open)) || binds_after(b, close + 1);
}

// A created parenthesis token, its spans at `at` with call-site resolution (so that the compiler's
// lint on unneeded parentheses, which skips macro-made ones, stays quiet).
Token created_paren(TokenKind kind, syntax::SpanId at) {
  const syntax::SpanId span = syntax::call_site_at(at);
  return kind == TokenKind::Open ? Token::open(Delim::Paren, span, span)
                                 : Token::close(Delim::Paren, span, span);
}

}  // namespace

void parenthesize_invisible_groups(TokenBuffer& out) {
  const uint32_t n = out.size();
  std::vector<uint32_t> wrap;  // the Opens to wrap, in order
  for (uint32_t i = 0; i < n;) {
    const Token& t = out[i];
    if (t.kind == TokenKind::Open && t.delim == Delim::None && needs_parentheses(out, i)) {
      wrap.push_back(i);
    }
    // The contents of a group that travels as a reference keep their grouping.
    const bool referenced = t.kind == TokenKind::Open && t.origin && t.partner > i;
    i = referenced ? t.partner + 1 : i + 1;
  }
  if (wrap.empty()) return;

  std::vector<Token> tokens;
  tokens.reserve(size_t{n} + 2 * wrap.size());
  std::vector<uint32_t> pending;  // Close indices of wrapped groups, innermost last
  size_t next = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (next < wrap.size() && wrap[next] == i) {
      tokens.push_back(created_paren(TokenKind::Open, out[i].group_span));
      pending.push_back(out[i].partner);
      ++next;
    }
    tokens.push_back(out[i]);
    while (!pending.empty() && pending.back() == i) {
      tokens.push_back(created_paren(TokenKind::Close, out[i].group_span));
      pending.pop_back();
    }
  }
  // Partners are positions: link them again.
  std::vector<uint32_t> open;
  for (uint32_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind == TokenKind::Open) {
      open.push_back(i);
    } else if (tokens[i].kind == TokenKind::Close && !open.empty()) {
      tokens[i].partner = open.back();
      tokens[open.back()].partner = i;
      open.pop_back();
    }
  }
  out.tokens = std::move(tokens);
}

}  // namespace utf::exchange
