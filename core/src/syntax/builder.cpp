#include "syntax/builder.h"

#include "check.h"

namespace utf::syntax {

Builder& Builder::ident(Str text, SpanId span) {
  if (discarding()) return *this;
  out_.tokens.push_back(Token::ident(text, span));
  return *this;
}

Builder& Builder::punct(char c, bool joint, SpanId span) {
  if (discarding()) return *this;
  // A copied punct that was glued to the next input token must not glue to this new one: the
  // compiler would join them (`>` and `>` into `>>`) and the joined token loses the input's span.
  if (!out_.tokens.empty()) {
    Token& last = out_.tokens.back();
    if (last.kind == TokenKind::Punct && last.joint && last.origin) {
      last.joint = false;
      last.origin = TokenIndex::None;  // no longer an exact copy of the input token
    }
  }
  out_.tokens.push_back(Token::punct(c, joint, span));
  return *this;
}

Builder& Builder::colons(SpanId span) { return punct(':', true, span).punct(':', false, span); }

Builder& Builder::literal(Str text, SpanId span) {
  if (discarding()) return *this;
  out_.tokens.push_back(Token::literal(text, span));
  return *this;
}

Builder& Builder::copy(const TokenBuffer& in, Range r) {
  if (r.empty() || discarding()) return *this;
  UTF_DCHECK(r.end <= in.size() && &in != &out_);
  const Token* from = in.tokens.data();
  if (copied_ == CopiedGroups::Whole) {
    const uint32_t base = out_.size();
    Token* to = out_.tokens.append_uninitialized(r.size());
    for (uint32_t i = r.begin; i < r.end; ++i) {
      Token& t = *to++ = from[i];
      // Partners are indices: move them from the input's numbering to the output's.
      if (t.kind == TokenKind::Open || t.kind == TokenKind::Close) {
        UTF_DCHECK(t.partner >= r.begin && t.partner < r.end);  // `r` holds whole trees
        t.partner = t.partner - r.begin + base;
      }
    }
    return *this;
  }
  // Only invisible groups keep their contents here, so partners are linked as groups close.
  List<uint32_t> open;  // output indices of the invisible groups not closed yet
  for (uint32_t i = r.begin; i < r.end;) {
    const Token& t = from[i];
    const uint32_t at = out_.size();
    if (t.kind == TokenKind::Open && t.delim != Delim::None) {
      UTF_DCHECK(t.partner > i && t.partner < r.end);  // `r` holds whole trees
      Token* pair = out_.tokens.append_uninitialized(2);
      pair[0] = t;
      pair[0].opaque = true;
      pair[0].partner = at + 1;
      pair[1] = from[t.partner];
      pair[1].partner = at;
      i = t.partner + 1;
      continue;
    }
    Token& copied = *out_.tokens.append_uninitialized(1) = t;
    if (t.kind == TokenKind::Open) {
      open.push_back(at);
    } else if (t.kind == TokenKind::Close) {
      UTF_DCHECK(!open.empty());  // `r` holds whole trees
      copied.partner = open.back();
      out_.tokens[open.back()].partner = at;
      open.pop_back();
    }
    ++i;
  }
  return *this;
}

uint32_t Builder::begin_group(Delim d, SpanId open, SpanId whole) {
  if (discarding()) return kNoGroup;
  out_.tokens.push_back(Token::open(d, open, whole));
  return out_.size() - 1;
}

void Builder::end_group(uint32_t at, SpanId close) {
  // A group begun while the output was thrown away has nothing to close; one begun before still
  // closes, whatever was left out inside it.
  if (at == kNoGroup) return;
  UTF_DCHECK(at < out_.size() && out_.tokens[at].kind == TokenKind::Open);
  Token t = Token::close(out_.tokens[at].delim, close, out_.tokens[at].group_span);
  t.partner = at;
  out_.tokens.push_back(t);
  out_.tokens[at].partner = out_.size() - 1;
}

}  // namespace utf::syntax
