#include "syntax/builder.h"

namespace utf::syntax {

Builder& Builder::ident(std::string_view text, SpanId span) {
  Token t;
  t.kind = TokenKind::Ident;
  t.span = span;
  t.text = text;
  out_.tokens.push_back(t);
  return *this;
}

Builder& Builder::punct(char c, bool joint, SpanId span) {
  // A copied punct that was glued to the next input token must not glue to this new one: the
  // compiler would join them (`>` and `>` into `>>`) and the joined token loses the input's span.
  if (!out_.tokens.empty()) {
    Token& last = out_.tokens.back();
    if (last.kind == TokenKind::Punct && last.joint && last.origin != kNoOrigin) {
      last.joint = false;
      last.origin = kNoOrigin;  // no longer an exact copy of the input token
    }
  }
  Token t;
  t.kind = TokenKind::Punct;
  t.ch = c;
  t.joint = joint;
  t.span = span;
  out_.tokens.push_back(t);
  return *this;
}

Builder& Builder::colons(SpanId span) { return punct(':', true, span).punct(':', false, span); }

Builder& Builder::literal(std::string_view text, SpanId span) {
  Token t;
  t.kind = TokenKind::Literal;
  t.span = span;
  t.text = text;
  out_.tokens.push_back(t);
  return *this;
}

Builder& Builder::copy(const TokenBuffer& in, uint32_t i) { return copy(in, Range{i, in.next(i)}); }

Builder& Builder::copy(const TokenBuffer& in, Range r) {
  if (r.empty()) return *this;
  uint32_t base = out_.size();
  out_.tokens.insert(out_.tokens.end(), in.tokens.begin() + r.begin, in.tokens.begin() + r.end);
  // Partners are indices: move them from the input's numbering to the output's.
  for (uint32_t i = base; i < out_.size(); ++i) {
    Token& t = out_.tokens[i];
    if (t.kind == TokenKind::Open || t.kind == TokenKind::Close) t.partner = t.partner - r.begin + base;
  }
  return *this;
}

uint32_t Builder::begin_group(Delim d, SpanId open, SpanId whole) {
  Token t;
  t.kind = TokenKind::Open;
  t.delim = d;
  t.span = open;
  t.group_span = whole;
  out_.tokens.push_back(t);
  return out_.size() - 1;
}

void Builder::end_group(uint32_t at, SpanId close) {
  Token t;
  t.kind = TokenKind::Close;
  t.delim = out_.tokens[at].delim;
  t.span = close;
  t.group_span = out_.tokens[at].group_span;
  t.partner = at;
  out_.tokens.push_back(t);
  out_.tokens[at].partner = out_.size() - 1;
}

}  // namespace utf::syntax
