/*
 * Walks the flat token array once, carrying two things from each printed token to the next: the
 * spacing it asks for and, after a glued punct, its character. A separator is written before a
 * token, not after it, so a closing delimiter can drop a pending space and the output never ends
 * in one.
 */
#include "syntax/printer.h"

#include "std_text.h"

namespace utf::syntax {

std::string print(const TokenBuffer& buf, uint32_t begin, uint32_t end) {
  std::string out;
  if (end > buf.size()) end = buf.size();
  // What the previously printed token asks of the next one.
  enum class After { Nothing, Space, Glue } after = After::Nothing;
  char last_punct = 0;  // the previous token when it is a glued punct, else 0
  for (uint32_t i = begin; i < end; ++i) {
    const Token& t = buf.tokens[i];
    // Skipping leaves `after` and `last_punct` untouched, so a joint `-` before an invisible group
    // that starts with `>` still prints `->`.
    if ((t.kind == TokenKind::Open || t.kind == TokenKind::Close) && t.delim == Delim::None) {
      continue;
    }
    if (t.kind == TokenKind::Close) {
      out += closer_of(t.delim);
      after = After::Space;
      last_punct = 0;
      continue;
    }
    // `/` glued to `/` or `*` would open a comment.
    const bool opens_comment =
        last_punct == '/' && t.kind == TokenKind::Punct && (t.ch == '/' || t.ch == '*');
    if (after == After::Space || (after == After::Glue && opens_comment)) out += ' ';
    last_punct = 0;
    switch (t.kind) {
      case TokenKind::Open:
        out += opener_of(t.delim);
        after = After::Glue;
        break;
      case TokenKind::Punct: {
        out += t.ch;
        // The bound on `i + 1` keeps the lookahead inside the range.
        const bool lifetime =
            t.ch == '\'' && i + 1 < end && buf.tokens[i + 1].kind == TokenKind::Ident;
        after = (t.joint || lifetime) ? After::Glue : After::Space;
        if (after == After::Glue) last_punct = t.ch;
        break;
      }
      case TokenKind::Ident:
      case TokenKind::Literal:
      case TokenKind::Close:
        out += sv(t.text);
        after = After::Space;
        break;
    }
  }
  return out;
}

std::string print(const TokenBuffer& buf) { return print(buf, 0, buf.size()); }

}  // namespace utf::syntax
