// Checks shared by the fuzz targets in core/fuzz.
//
// Each check inspects one result of the core and, when an invariant does not hold, prints what was
// wrong to stderr and aborts, which libFuzzer reports as a crash with the input that caused it.
// The invariants are those of the token model (token.h), of the exchange format (utf_core.h) and
// of the two entries (entry.h): balanced groups with mutual partner links, spans the core was
// given, origins that name input tokens, output that survives encoding and decoding unchanged,
// and tokens the Rust bridge (src/bridge.rs) turns back into a token stream without rejecting the
// buffer or panicking.
//
// Inputs to `check_entries` must be what the C interface could receive: texts are non-empty
// UTF-8, puncts are format characters, groups are balanced, the attribute's tokens have origins
// 0..n-1 and the item's follow from n.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/list.h"
#include "std_text.h"
#include "syntax/token.h"

namespace utf::fuzz {

// Prints `what` and aborts.
[[noreturn]] void fail(std::string_view what);

// Whether `s` is well-formed UTF-8.
bool is_utf8(std::string_view s);

// Groups nest, partners link both ways with the same delimiter and whole span, leaf texts are
// non-empty, puncts are format characters. `what` names the buffer in the failure message.
void check_well_formed(const syntax::TokenBuffer& buf, std::string_view what);

// `a` and `b` hold the same tokens (syntax::same_content) with the same partner links.
void check_same_buffers(const syntax::TokenBuffer& a, const syntax::TokenBuffer& b,
                        std::string_view what);

// A copy of `buf`'s tokens without origins, so `exchange::encode` writes every record in full.
// Its texts still view `buf`'s storage.
syntax::TokenBuffer without_origins(const syntax::TokenBuffer& buf);

// Reads an output buffer the way the Rust side does: every REF record is replaced by the input
// token it names (for an Open, the whole input group). Aborts on any malformed record.
syntax::TokenBuffer resolve_output(const utf::List<uint8_t>& bytes, const syntax::TokenBuffer& attr,
                                   const syntax::TokenBuffer& item);

// The tokens of `out` that travel as text (no origin) are ones the Rust bridge rebuilds without
// rejecting the buffer or panicking: identifiers by the identifier rules (`r#` and `$crate` as the
// bridge takes them; ASCII exactly, every other code point taken as a letter), literals that lex
// as exactly one literal (or `-` and a number). Leaves, spans and nesting are check_well_formed's.
void check_bridge_accepts(const syntax::TokenBuffer& out);

// Checks one entry's output against its inputs: well formed; every span 0 or one the inputs use;
// every origin naming an input token; what travels as text accepted by the bridge
// (check_bridge_accepts); encoded in full and decoded, the same tokens; with
// references kept by `keep_exact_origins`, encoded and resolved, the same tokens again.
// Returns the encoded output with references, as the C interface returns it.
utf::List<uint8_t> check_output(const syntax::TokenBuffer& out, const syntax::TokenBuffer& attr,
                                const syntax::TokenBuffer& item);

// Runs both entries on `attr` and `item`, checks each output with `check_output`, and checks that
// the C interface, given the encoded inputs, returns the same bytes.
void check_entries(const syntax::TokenBuffer& attr, const syntax::TokenBuffer& item);

}  // namespace utf::fuzz
