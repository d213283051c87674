// Reading and writing the token buffers that cross the C interface (format in utf_core.h).
//
// `decode` turns one input buffer into a syntax::TokenBuffer, one token per record (an OPAQUE
// record gives an opaque `Open` and its `Close`), without
// trusting anything about the bytes: every malformed input yields an error message, never an
// out-of-bounds read, and nesting is tracked with an explicit stack, never by recursion. Texts are
// views into the input bytes, which must outlive the decoded buffer. Token i gets
// `origin = first_origin + i`, the number by which the output may refer back to it and by which
// the core asks for an opaque group's contents.
//
// `encode` writes an output buffer. A token with an origin travels as a reference to that input
// token (an `Open` with an origin as one reference for its whole group); every other token is
// written in full. `keep_exact_origins` makes that safe: it clears every origin that does not
// name an identical input token (for an `Open`, an identical whole group), so a reference always
// stands for exactly what the output buffer holds. `parenthesize_invisible_groups`
// (invisible_groups.cpp) then keeps the meaning of the invisible groups that the caller rebuilds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/list.h"
#include "base/text.h"
#include "syntax/token.h"

namespace utf::exchange {

struct DecodeResult {
  syntax::TokenBuffer tokens;
  uint32_t records = 0;  // tokens read (an opaque group counts two); equals tokens.size()
  Text error;            // empty on success

  bool ok() const { return error.empty(); }
};

// Decodes one input buffer of `len` bytes at `data`. `data` may be null only when `len` is 0.
[[nodiscard]] DecodeResult decode(const uint8_t* data, size_t len, uint32_t first_origin);

// Clears the origin of every token of `out` that is not an unchanged copy of the input token it
// names. `attr` and `item` are the decoded inputs, numbered from 0 and from `attr.size()`.
// Returns whether an invisible group stands outside the groups that travel as references (most
// outputs show none): only then has parenthesize_invisible_groups anything to do.
bool keep_exact_origins(syntax::TokenBuffer& out, const syntax::TokenBuffer& attr,
                        const syntax::TokenBuffer& item);

// Puts a created parenthesis group around every invisible group of `out` whose grouping the
// compiler would lose and which a neighbouring token would bind to (`$e * 2` with `$e` = `1 + 2`):
// every invisible group outside the groups that travel as references, so it runs after
// keep_exact_origins. Its parentheses carry call-site spans located at the group's.
void parenthesize_invisible_groups(syntax::TokenBuffer& out);

struct EncodeResult {
  List<uint8_t> bytes;
  Text error;  // empty on success

  bool ok() const { return error.empty(); }
};

// Encodes an output buffer. Every `Open` with an origin must head an unchanged copy of a whole
// input group (see keep_exact_origins). A group whose partners do not point at each other, or an
// opaque group that is not such a copy (its contents would be lost), is an error, never repaired.
[[nodiscard]] EncodeResult encode(const syntax::TokenBuffer& out);

// Encodes `out`, an output whose origins are still as the rewrite left them, exactly as
// keep_exact_origins, parenthesize_invisible_groups (where keep_exact_origins says it has
// anything to do) and then encode would: in one pass that reads `out` without changing it when
// no invisible group stands outside the groups that travel as references, which saves a pass
// over a large output; through those three steps otherwise. `attr` and `item` are as for
// keep_exact_origins and must be alive.
[[nodiscard]] EncodeResult encode_exact(syntax::TokenBuffer& out, const syntax::TokenBuffer& attr,
                                        const syntax::TokenBuffer& item);

}  // namespace utf::exchange
