// Fuzz target `exchange_fuzz`: arbitrary bytes as a token buffer for `exchange::decode`.
//
// A failed decode must leave no tokens and a message starting with "token buffer: ". A successful
// one must give a well-formed buffer (balanced groups, mutual partner links, non-empty texts that
// lie inside the input, format punct characters), token i with origin i. Then:
//   - encoding it in full gives back exactly the input bytes (the format has one encoding per
//     buffer), and decoding those gives the same tokens; a buffer with an opaque group (sent
//     without its contents) refuses to encode in full instead;
//   - decoding from the highest first origin that leaves room succeeds, and from one above it
//     fails with "too many records";
//   - used as an output that copies the decoded buffer, `keep_exact_origins` keeps every top-level
//     tree as one reference, and resolving the references gives the buffer back;
//   - after one change chosen from the bytes (a span, a text, a spacing, a delimiter, an origin
//     naming another token), resolving the encoded references gives the changed buffer.
//
// Seeds: core/fuzz/corpus/exchange_fuzz, valid buffers (Rust items and attribute arguments lexed
// with syntax::lex and written with exchange::encode by a one-off generator; one holds every
// delimiter including the invisible one, one is empty) and a few malformed ones.
//
// Run (after `cmake --preset fuzz && cmake --build --preset fuzz`):
//   mkdir -p /tmp/exchange_corpus
//   build/fuzz/exchange_fuzz -timeout=10 /tmp/exchange_corpus core/fuzz/corpus/exchange_fuzz
// Reproduce a crash: build/fuzz/exchange_fuzz crash-<hash>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "exchange.h"
#include "fuzz_checks.h"

namespace {

using namespace utf;
using syntax::Delim;
using syntax::Token;
using syntax::TokenBuffer;
using syntax::TokenIndex;
using syntax::TokenKind;

constexpr size_t kHeaderSize = 12;
constexpr size_t kRefSize = 5;

// One change to a copy of the decoded buffer, picked by `seed`; keeps the buffer well formed.
void change(TokenBuffer& out, uint32_t seed) {
  const uint32_t k = seed % out.size();
  Token& t = out.tokens[k];
  switch ((seed >> 16) % 4) {
    case 0:
      t.span = syntax::SpanId(t.span.id + 1);
      break;
    case 1:
      if (t.kind == TokenKind::Punct) {
        t.joint = !t.joint;
      } else if (t.kind == TokenKind::Ident || t.kind == TokenKind::Literal) {
        t.text = t.text == "x" ? "y" : "x";
      } else {
        t.group_span = syntax::SpanId(t.group_span.id + 1);
        out.tokens[t.partner].group_span = t.group_span;
      }
      break;
    case 2:
      if (t.kind == TokenKind::Open || t.kind == TokenKind::Close) {
        const auto d = static_cast<Delim>((static_cast<uint8_t>(t.delim) + 1) % 4);
        t.delim = d;
        out.tokens[t.partner].delim = d;
      } else {
        t.span = syntax::SpanId::CallSite;
      }
      break;
    default:
      t.origin = TokenIndex((t.origin.index + 1 + (seed >> 8) % 7) %
                            (out.size() + 2));  // may fall out of range
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const exchange::DecodeResult r = exchange::decode(data, size, 0);
  if (!r.ok()) {
    if (!r.tokens.tokens.empty() || r.records != 0) fuzz::fail("failed decode left tokens");
    if (sv(r.error).rfind("token buffer: ", 0) != 0)
      fuzz::fail("message: " + std::string(sv(r.error)));
    return 0;
  }
  const TokenBuffer& in = r.tokens;
  if (r.records != in.size()) fuzz::fail("the numbered records differ from the token count");
  fuzz::check_well_formed(in, "decoded");
  const auto* begin = reinterpret_cast<const char*>(data);
  uint32_t top_level = 0;
  for (uint32_t i = 0; i < in.size(); i = in.next(i)) ++top_level;
  for (uint32_t i = 0; i < in.size(); ++i) {
    const Token& t = in[i];
    if (t.origin != TokenIndex(i)) fuzz::fail("origin is not the record number");
    const bool leaf = t.kind == TokenKind::Ident || t.kind == TokenKind::Literal;
    if (leaf && (t.text.data() < begin || t.text.data() + t.text.size() > begin + size)) {
      fuzz::fail("text outside the input");
    }
    if (leaf && !fuzz::is_utf8(sv(t.text))) fuzz::fail("text is not UTF-8");
  }

  // Exactly one encoding; a group sent without its contents can only go back as a reference.
  bool opaque = false;
  for (const Token& t : in.tokens) opaque = opaque || t.opaque;
  const exchange::EncodeResult full = exchange::encode(fuzz::without_origins(in));
  if (opaque) {
    if (full.error.view().find("not a copy of its input group") == std::string::npos) {
      fuzz::fail("an opaque group was encoded in full: " + std::string(sv(full.error)));
    }
  } else {
    if (!(full.bytes == utf::List<uint8_t>(data, data + size))) {
      fuzz::fail("encoding differs from input");
    }
    const exchange::DecodeResult again = exchange::decode(full.bytes.data(), full.bytes.size(), 0);
    if (!again.ok())
      fuzz::fail("re-encoded buffer does not decode: " + std::string(sv(again.error)));
    fuzz::check_same_buffers(again.tokens, in, "decoded again");
  }

  // Origins up to the top of the range.
  const uint32_t highest = TokenIndex::None.index - r.records;
  const exchange::DecodeResult high = exchange::decode(data, size, highest);
  if (!high.ok())
    fuzz::fail("decode from the highest origin fails: " + std::string(sv(high.error)));
  if (!high.tokens.tokens.empty() &&
      high.tokens.tokens.back().origin != TokenIndex(TokenIndex::None.index - 1)) {
    fuzz::fail("last origin from the highest first origin");
  }
  if (r.records > 0) {
    const exchange::DecodeResult over = exchange::decode(data, size, highest + 1);
    if (over.ok() || over.error.view().find("too many records") == std::string::npos) {
      fuzz::fail("decode past the origin range: " + std::string(sv(over.error)));
    }
  }

  // An unchanged copy travels as one reference per top-level tree.
  const TokenBuffer none;
  TokenBuffer copy;
  copy.tokens = in.tokens;
  exchange::keep_exact_origins(copy, none, in);
  const utf::List<uint8_t> refs = exchange::encode(copy).bytes;
  if (refs.size() != kHeaderSize + kRefSize * top_level) {
    fuzz::fail("an unchanged copy is not one reference per tree");
  }
  fuzz::check_same_buffers(fuzz::resolve_output(refs, none, in), in, "references resolved");

  // A changed copy: the references still stand for exactly what the buffer holds.
  if (in.size() == 0) return 0;
  uint32_t seed = 0;
  for (size_t i = 0; i < size; ++i) seed = seed * 31 + data[i];
  TokenBuffer changed;
  changed.tokens = in.tokens;
  change(changed, seed);
  fuzz::check_well_formed(changed, "changed copy");
  TokenBuffer kept;
  kept.tokens = changed.tokens;
  exchange::keep_exact_origins(kept, none, in);
  const exchange::EncodeResult encoded = exchange::encode(kept);
  if (!encoded.ok()) {
    // Only a changed opaque group, whose contents are not there to send, may fail to encode.
    if (!opaque ||
        encoded.error.view().find("not a copy of its input group") == std::string::npos) {
      fuzz::fail("the changed copy does not encode: " + std::string(sv(encoded.error)));
    }
    return 0;
  }
  fuzz::check_same_buffers(fuzz::resolve_output(encoded.bytes, none, in), changed,
                           "changed copy resolved");
  return 0;
}
