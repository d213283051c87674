/*
 * Recognises the token pattern of a compile error written by the core: one function tests a single
 * position, the other tries each index of the buffer in turn and collects the hits.
 */
#include "compile_errors.h"

namespace utf {

// The size is tested first because `b.size() - 10` would wrap around for a shorter buffer.
std::optional<CompileErrorAt> compile_error_at(const syntax::TokenBuffer& b, uint32_t i) {
  // `: : core : : compile_error ! { literal }` is ten tokens.
  if (b.size() < 10 || i > b.size() - 10) return std::nullopt;
  // The partner test at `i + 9` is what limits the braces to exactly one token.
  const bool shape = b.is_punct(i, ':') && b.is_punct(i + 1, ':') && b.is_ident(i + 2, "core") &&
                     b.is_punct(i + 3, ':') && b.is_punct(i + 4, ':') &&
                     b.is_ident(i + 5, "compile_error") && b.is_punct(i + 6, '!') &&
                     b.is_open(i + 7, syntax::Delim::Brace) && b[i + 7].partner == i + 9 &&
                     b[i + 8].kind == syntax::TokenKind::Literal;
  if (!shape) return std::nullopt;
  // `message` points into `b`, so it is valid only while that buffer lives and its tokens stay in
  // place.
  return CompileErrorAt{.start = i, .message = &b[i + 8], .made_by_core = !b[i + 5].origin};
}

std::vector<CompileErrorAt> compile_errors(const syntax::TokenBuffer& b) {
  std::vector<CompileErrorAt> found;
  for (uint32_t i = 0; i < b.size(); ++i) {
    if (std::optional<CompileErrorAt> e = compile_error_at(b, i)) found.push_back(*e);
  }
  return found;
}

}  // namespace utf
