// Token buffers built by hand as an entry's input: tests, tools and fuzzers cut, wrap and rebuild
// buffers, then link them here the way the bridge hands a buffer over.
//
// An input buffer has every group's Open and Close linked (`partner`) and every token's origin
// set to its own position counted from a first origin, which follows the attribute's tokens when
// the buffer is an item.
#pragma once

#include <cstdint>
#include <optional>

#include "syntax/builder.h"
#include "syntax/token.h"

namespace utf::syntax {

// Links each Open of `b` with the first unmatched Close after it and numbers origins from
// `first_origin`. False when the groups do not balance; the tokens that balance are linked.
bool link_as_input(TokenBuffer& b, uint32_t first_origin);

// Adds `offset` to every span id of `b` but the call site's: an item lexed after its attribute
// then numbers its spans after the attribute's, as the bridge's one span table does.
void shift_spans(TokenBuffer& b, uint32_t offset);

// The tokens [r.begin, r.end) of `b` as an input buffer of their own; nothing when the range cuts
// a group.
std::optional<TokenBuffer> extract(const TokenBuffer& b, Range r, uint32_t first_origin);

}  // namespace utf::syntax
