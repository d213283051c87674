/*
 * One pass with a stack of open indices pairs delimiters and numbers origins. `extract` copies a
 * range and relies on that pass both to replace the copied links and origins and to reject a cut
 * group.
 */
#include "syntax/token_buffers.h"

#include <vector>

namespace utf::syntax {

bool link_as_input(TokenBuffer& b, uint32_t first_origin) {
  std::vector<uint32_t> open;
  bool balanced = true;
  for (uint32_t i = 0; i < b.size(); ++i) {
    Token& t = b.tokens[i];
    t.origin = TokenIndex(first_origin + i);
    if (t.kind == TokenKind::Open) {
      open.push_back(i);
    } else if (t.kind == TokenKind::Close) {
      if (open.empty()) {
        balanced = false;
        // Keep going so that later tokens still get their origins and links.
        continue;
      }
      // Partners are positions in `b`, not origins: `(x)` linked from 5 has partners 2 and 0 but
      // origins 5 to 7.
      t.partner = open.back();
      b.tokens[open.back()].partner = i;
      open.pop_back();
    }
  }
  return balanced && open.empty();
}

void shift_spans(TokenBuffer& b, uint32_t offset) {
  for (Token& t : b.tokens) {
    if (t.span != SpanId::CallSite) t.span = SpanId(t.span.id + offset);
    if (t.group_span != SpanId::CallSite) t.group_span = SpanId(t.group_span.id + offset);
  }
}

std::optional<TokenBuffer> extract(const TokenBuffer& b, Range r, uint32_t first_origin) {
  // In properly nested input, a range that cuts a group leaves a delimiter unmatched.
  TokenBuffer out;
  out.tokens.append(b.tokens.begin() + r.begin, b.tokens.begin() + r.end);
  if (!link_as_input(out, first_origin)) return std::nullopt;
  return out;
}

}  // namespace utf::syntax
