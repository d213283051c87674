// Plain printer: tokens back to source text.
//
// Token trees are separated by one space; nothing separates a joint punct from the next token
// (`::`, `->` stay glued), a `'` punct from the identifier it introduces (a lifetime), or a
// delimiter from the tokens just inside it. An invisible (Delim::None) group prints its contents
// only. Lexing the output gives back the same tokens (kinds, texts, delimiters, and joint flags as
// far as text can express them: a joint punct before a non-punct token lexes back alone).
// No layout beyond that; the output is for feeding back to a lexer and for reading in tests.
#pragma once

#include <cstdint>
#include <string>

#include "syntax/token.h"

namespace utf::syntax {

// Prints tokens [begin, end) (clamped to the buffer) as source text.
std::string print(const TokenBuffer& buf, uint32_t begin, uint32_t end);
// Prints the whole buffer.
std::string print(const TokenBuffer& buf);

}  // namespace utf::syntax
