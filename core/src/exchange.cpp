// Token buffer reading and writing; see exchange.h and the format in utf_core.h.
#include "exchange.h"

#include <cstring>

#include "base/str.h"
#include "utf_core.h"

namespace utf::exchange {
namespace {

using syntax::Delim;
using syntax::SpanId;
using syntax::Token;
using syntax::TokenBuffer;
using syntax::TokenKind;

constexpr Str kMagic{UTF1_MAGIC, 4};
constexpr size_t kHeaderSize = 12;
constexpr size_t kCountOffset = 8;
static_assert(syntax::SpanId::kCallSiteAt == UTF1_SPAN_CALL_SITE_AT);

// Whether `s` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_utf8(Str s) {
  // Most texts are ASCII: one plain loop over their bytes.
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  size_t ascii = 0;
  while (ascii < s.size() && bytes[ascii] < 0x80) ++ascii;
  if (ascii == s.size()) return true;
  struct Lead {
    uint8_t mask, value;  // the lead byte's marker bits
    size_t extra;         // continuation bytes that follow
    uint32_t min;         // smallest code point this length may encode
  };
  constexpr Lead kLeads[] = {
      {0xE0, 0xC0, 1, 0x80}, {0xF0, 0xE0, 2, 0x800}, {0xF8, 0xF0, 3, 0x10000}};
  size_t i = ascii;
  while (i < s.size()) {
    const auto b = static_cast<uint8_t>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    const Lead* lead = nullptr;
    for (const Lead& l : kLeads) {
      if ((b & l.mask) == l.value) lead = &l;
    }
    if (lead == nullptr || s.size() - i <= lead->extra) return false;
    uint32_t cp = b & static_cast<uint8_t>(~lead->mask);
    for (size_t k = 1; k <= lead->extra; ++k) {
      const auto c = static_cast<uint8_t>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    if (cp < lead->min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += lead->extra + 1;
  }
  return true;
}

// Little-endian reads of bytes the caller has checked to be there. `inline`, so that the
// unoptimized builds of the core do not make a call per field.
inline uint32_t get_u32(const uint8_t* at) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
#else
  // One load where the host is little-endian, small enough to be inlined at -Og.
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
#endif
}
inline SpanId get_span(const uint8_t* at) { return SpanId(get_u32(at)); }

// The bytes each tag's record holds after its tag byte (an IDENT's or LITERAL's text comes on top),
// by tag; 0 for a tag that no input record has.
constexpr uint8_t kFieldsAfterTag[] = {0, 8, 6, 8, 13, 0, 0, 13};
static_assert(UTF1_TAG_IDENT == 1 && UTF1_TAG_PUNCT == 2 && UTF1_TAG_LITERAL == 3 &&
              UTF1_TAG_OPEN == 4 && UTF1_TAG_CLOSE == 5 && UTF1_TAG_REF == 6 &&
              UTF1_TAG_OPAQUE == 7);
inline size_t fields_after_tag(uint8_t tag) {
  return tag < sizeof kFieldsAfterTag ? kFieldsAfterTag[tag] : 0;
}

// Reads the records of the `len` bytes at `data` into `buf`, which must be empty; returns an error
// message, or "" on success (after an error, the tokens of `buf` are unspecified). Every read is
// checked against the end first; the records are read and the tokens written through plain
// pointers, as a call per field would dominate the unoptimized builds of the core, and a store
// through the list itself would make the compiler reload its fields after every token.
Text read_buffer(const uint8_t* data, size_t len, uint32_t first_origin, TokenBuffer& buf) {
  if (len < kHeaderSize) return Text("truncated header");
  if (std::memcmp(data, kMagic.data(), kMagic.size()) != 0) return Text("bad magic");
  const uint32_t version = get_u32(data + 4);
  if (version != UTF1_VERSION) return concat({"unsupported version ", Decimal(version)});
  const uint32_t count = get_u32(data + kCountOffset);
  const uint8_t* at = data + kHeaderSize;
  const uint8_t* const end = data + len;

  // Every record takes at least one byte, which bounds the room made for a lying count. The room
  // is the list's own elements, written in place; only an opaque group (two tokens) may outgrow
  // it.
  const size_t remaining = static_cast<size_t>(end - at);
  size_t room = count < remaining ? count : remaining;
  Token* tokens = buf.tokens.append_uninitialized(room);
  uint32_t size = 0;  // tokens written
  // Makes room for `n` more tokens (called where `room - size < n`).
  auto grow = [&](uint32_t n) {
    buf.tokens.resize(size);
    buf.tokens.append_uninitialized(size_t{size} + n);
    tokens = buf.tokens.data();
    room = buf.tokens.size();
  };
  struct OpenGroup {
    uint32_t index;
    SpanId close_span;
  };
  List<OpenGroup> open;
  static constexpr Token kBlank{};

  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* const record = at;
    auto bad = [&](Str what) {
      return concat(
          {"record ", Decimal(i), " at byte ", Decimal(uint64_t(record - data)), ": ", what});
    };
    if (at == end) return bad("the buffer ends before the record count is reached");
    const uint8_t tag = *at++;
    // Tokens are numbered from `first_origin`, below TokenIndex::None; an opaque group makes two.
    const uint32_t index = size;
    const uint32_t made = tag == UTF1_TAG_OPAQUE ? 2 : 1;
    const uint64_t tokens_after = uint64_t{first_origin} + index + made;
    if (tokens_after > syntax::TokenIndex::None.index) return bad("too many records");
    const size_t fields = fields_after_tag(tag);
    if (static_cast<size_t>(end - at) < fields) return bad("truncated");
    const syntax::TokenIndex origin(first_origin + index);
    // The token is written in place, from the bytes of a blank one: a default construction and a
    // copy per record, field by field, would dominate the unoptimized builds.
    if (room - size < made) grow(made);
    Token& t = tokens[size];
    std::memcpy(static_cast<void*>(&t), &kBlank, sizeof t);
    t.origin = origin;
    switch (tag) {
      case UTF1_TAG_IDENT:
      case UTF1_TAG_LITERAL: {
        const uint32_t text_len = get_u32(at + 4);
        if (static_cast<size_t>(end - at) - fields < text_len) return bad("truncated");
        if (text_len == 0) return bad("empty text");
        const Str text(reinterpret_cast<const char*>(at + fields), text_len);
        if (!is_utf8(text)) return bad("text is not UTF-8");
        t.kind = tag == UTF1_TAG_IDENT ? TokenKind::Ident : TokenKind::Literal;
        t.span = get_span(at);
        t.text = text;
        at += fields + text_len;
        break;
      }
      case UTF1_TAG_PUNCT: {
        const char ch = static_cast<char>(at[4]);
        if (!syntax::is_punct_char(ch)) return bad("not a punctuation character");
        if (at[5] > 1) return bad("spacing is neither alone nor joint");
        t.kind = TokenKind::Punct;
        t.span = get_span(at);
        t.ch = ch;
        t.joint = at[5] == 1;
        at += fields;
        break;
      }
      case UTF1_TAG_OPEN:
      case UTF1_TAG_OPAQUE: {
        // The delimiter or the flags, then the whole, open and close spans.
        const uint8_t kind = at[0];
        t.kind = TokenKind::Open;
        t.group_span = get_span(at + 1);
        t.span = get_span(at + 5);
        const SpanId close_span = get_span(at + 9);
        at += fields;
        if (tag == UTF1_TAG_OPEN) {
          if (kind > UTF1_DELIM_NONE) return bad("unknown delimiter");
          t.delim = static_cast<Delim>(kind);
          open.push_back({index, close_span});
          break;
        }
        if ((kind & ~(UTF1_OPAQUE_INNER_ATTRIBUTE | UTF1_OPAQUE_NO_GENERATED_NAMES |
                      UTF1_OPAQUE_NO_SELF_OR_MACRO)) != 0)
          return bad("unknown opaque group flags");
        t.delim = Delim::Brace;
        t.opaque = true;
        t.opens_inner_attribute = (kind & UTF1_OPAQUE_INNER_ATTRIBUTE) != 0;
        t.names_nothing_generated = (kind & UTF1_OPAQUE_NO_GENERATED_NAMES) != 0;
        t.holds_no_self_or_macro = (kind & UTF1_OPAQUE_NO_SELF_OR_MACRO) != 0;
        t.partner = index + 1;
        Token* both = tokens + size;
        size += 2;
        both[1] = Token::close(Delim::Brace, close_span, t.group_span);
        both[1].partner = index;
        both[1].origin = syntax::TokenIndex(origin.index + 1);
        continue;
      }
      case UTF1_TAG_CLOSE: {
        if (open.empty()) return bad("close without an open group");
        const OpenGroup group = open.back();
        open.pop_back();
        Token& opening = tokens[group.index];
        opening.partner = index;
        t.kind = TokenKind::Close;
        t.delim = opening.delim;
        t.span = group.close_span;
        t.group_span = opening.group_span;
        t.partner = group.index;
        break;
      }
      case UTF1_TAG_REF:
        return bad("a reference in an input buffer");
      default:
        return bad(concat({"unknown tag ", Decimal(tag)}));
    }
    ++size;
  }
  buf.tokens.resize(size);
  if (!open.empty()) {
    return concat({"the group opened by record ", Decimal(open.back().index), " is not closed"});
  }
  if (at != end) {
    return concat(
        {Decimal(uint64_t(end - at)), " bytes after the last of ", Decimal(count), " records"});
  }
  return {};
}

// Little-endian stores into room the caller made. `inline`, so that the unoptimized builds of the
// core do not make a call per field.
inline uint8_t* put_u32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  at[2] = static_cast<uint8_t>(value >> 16);
  at[3] = static_cast<uint8_t>(value >> 24);
  return at + 4;
}
inline uint8_t* put_span(uint8_t* at, SpanId span) { return put_u32(at, span.id); }

// The longest record with a fixed size (OPEN); a text adds its bytes to an IDENT's or LITERAL's 9.
constexpr size_t kLongestFixedRecord = 14;

// Which tokens of an output keep their origins (see keep_exact_origins), found position by
// position in increasing order, skipping the inside of each group whose `Open` keeps its origin.
// What is found for a position depends only on the tokens at and after it, so a caller may clear
// the origins of the positions it has passed.
//
// A run is output tokens that are exact copies of consecutive input tokens, where the two
// delimiters of an opaque group (one sent, or copied, without its contents) stand for the whole
// input group. A run that holds position i holds every later position up to `run_end`, so one
// forward scan finds each run once. A leaf in a run keeps its origin, and so does an `Open` whose
// run reaches its group's `Close`, a copy of the input group's; nothing else does. The callers
// test `run_end` in their own loops and the scan reads through plain pointers: in the
// unoptimized builds of the core, every call per token counts.
struct ExactCopies {
  ExactCopies(const TokenBuffer& out, const TokenBuffer& attr, const TokenBuffer& item)
      : tokens(out.tokens.data()),
        n(out.size()),
        attr_tokens(attr.tokens.data()),
        item_tokens(item.tokens.data()),
        attr_size(attr.size()),
        item_size(item.size()) {}

  // Finds the run that starts at `i`, at or past `run_end`: afterwards `i` is in a run when it is
  // below `run_end`.
  void start_run(uint32_t i) {
    run_end = i;
    while (run_end < n) {
      const Token& t = tokens[run_end];
      const Token* source = t.origin ? input_token(t.origin.index) : nullptr;
      if (source == nullptr || !syntax::same_content(t, *source)) break;
      const uint32_t next_origin =
          t.origin.index + (t.opaque ? group_extent(*source, t.origin) : 1);
      ++run_end;
      if (run_end == n || tokens[run_end].origin.index != next_origin) break;
    }
  }
  // Whether the run reaches the `Close` of the group opened at `i`, a position in the run, and
  // that `Close` is a copy of the input group's.
  bool holds_group(uint32_t i) const {
    const Token& t = tokens[i];
    return t.partner > i && t.partner < run_end &&
           tokens[t.partner].origin.index ==
               t.origin.index + group_extent(*input_token(t.origin.index), t.origin);
  }

  const Token* tokens;
  uint32_t n;
  uint32_t run_end = 0;

 private:
  // The input token that `origin` numbers, or null when it is out of range.
  const Token* input_token(uint32_t origin) const {
    if (origin < attr_size) return attr_tokens + origin;
    if (origin - attr_size < item_size) return item_tokens + (origin - attr_size);
    return nullptr;
  }
  // How far the `Close` of the input group whose `Open` is `source`, numbered `origin`, lies on.
  uint32_t group_extent(const Token& source, syntax::TokenIndex origin) const {
    return source.partner - (origin.index < attr_size ? origin.index : origin.index - attr_size);
  }

  const Token* attr_tokens;
  const Token* item_tokens;
  uint32_t attr_size;
  uint32_t item_size;
};

struct Encoded {
  EncodeResult result;
  bool stopped = false;  // the encoder met an invisible group outside the referenced ones
};

// Encodes `out`. Without `kExact`, every origin stands (keep_exact_origins has cleared the ones
// that do not) and `exact` is null; with it, `exact` finds the origins that stand, and the encoder
// stops at the first invisible group outside the referenced groups, with `stopped` set and no
// bytes to use. One instance per way keeps the other way's tests out of the loop. A group
// whose partners do not point at each other, or an opaque group that is not such a copy, is an
// error.
template <bool kExact>
Encoded encode_with(const TokenBuffer& out, ExactCopies* exact) {
  Encoded encoded;
  EncodeResult& result = encoded.result;
  const uint32_t n = out.size();
  const Token* tokens = out.tokens.data();
  // Most records are shorter than 10 bytes: the bytes grow seldom. Plain pointers write them, as
  // a call per record would dominate the unoptimized builds of the core.
  List<uint8_t>& bytes = result.bytes;
  // Room, not zeroed bytes: every byte below `at` is written before it is read.
  bytes.append_uninitialized(kHeaderSize + size_t{n} * 10);
  uint8_t* at = bytes.data();
  uint8_t* limit = at + bytes.size();  // kept in a local: a load through the list per record
  std::memcpy(at, kMagic.data(), kMagic.size());
  at = put_u32(put_u32(at + kMagic.size(), UTF1_VERSION), 0);  // the record count comes last

  uint32_t records = 0;
  List<uint32_t> open;  // the groups written in full that are not closed yet
  auto fail = [&](uint32_t i, Str what) {
    result.error = concat({"output token ", Decimal(i), ": ", what});
    result.bytes = {};
    return utf::move(encoded);
  };
  for (uint32_t i = 0; i < n; ++records) {
    const Token& t = tokens[i];
    // Whether the token (an `Open`: its whole group) travels as a reference. A `Close` never does.
    bool referenced = false;
    if constexpr (!kExact) {
      referenced = t.origin && t.kind != TokenKind::Close;
    } else {
      if (t.kind == TokenKind::Open && t.delim == Delim::None) {
        encoded.stopped = true;
        return encoded;
      }
      if (i >= exact->run_end) exact->start_run(i);
      referenced = i < exact->run_end &&
                   (t.kind == TokenKind::Open ? exact->holds_group(i) : t.kind != TokenKind::Close);
    }
    if (t.kind == TokenKind::Open) {
      const bool paired = t.partner > i && t.partner < n &&
                          tokens[t.partner].kind == TokenKind::Close &&
                          tokens[t.partner].partner == i && (!t.opaque || t.partner == i + 1);
      if (!paired) return fail(i, "a group without its closing partner");
      if (!referenced && t.opaque) {
        return fail(i, "a group sent without its contents is not a copy of its input group");
      }
    }
    const size_t need = kLongestFixedRecord + t.text.size();
    if (static_cast<size_t>(limit - at) < need) {
      const size_t used = static_cast<size_t>(at - bytes.data());
      bytes.append_uninitialized(bytes.size() + need);
      at = bytes.data() + used;
      limit = bytes.data() + bytes.size();
    }
    if (referenced) {
      *at = UTF1_TAG_REF;
      at = put_u32(at + 1, t.origin.index);
      // A referenced group travels whole.
      i = t.kind == TokenKind::Open ? t.partner + 1 : i + 1;
      continue;
    }
    switch (t.kind) {
      case TokenKind::Ident:
      case TokenKind::Literal:
        *at = t.kind == TokenKind::Ident ? UTF1_TAG_IDENT : UTF1_TAG_LITERAL;
        at = put_u32(put_span(at + 1, t.span), static_cast<uint32_t>(t.text.size()));
        std::memcpy(at, t.text.data(), t.text.size());
        at += t.text.size();
        break;
      case TokenKind::Punct:
        *at = UTF1_TAG_PUNCT;
        at = put_span(at + 1, t.span);
        at[0] = static_cast<uint8_t>(t.ch);
        at[1] = t.joint ? 1 : 0;
        at += 2;
        break;
      case TokenKind::Open:
        at[0] = UTF1_TAG_OPEN;
        at[1] = static_cast<uint8_t>(t.delim);
        at = put_span(put_span(put_span(at + 2, t.group_span), t.span), tokens[t.partner].span);
        open.push_back(i);
        break;
      case TokenKind::Close:
        if (open.empty() || open.back() != t.partner) {
          return fail(i, "a closing delimiter without its opening partner");
        }
        open.pop_back();
        *at++ = UTF1_TAG_CLOSE;
        break;
    }
    ++i;
  }
  bytes.resize(static_cast<size_t>(at - bytes.data()));
  put_u32(bytes.data() + kCountOffset, records);
  return encoded;
}

}  // namespace

DecodeResult decode(const uint8_t* data, size_t len, uint32_t first_origin) {
  DecodeResult result;
  result.error = read_buffer(data, data == nullptr ? 0 : len, first_origin, result.tokens);
  if (!result.ok()) {
    result.error = concat({"token buffer: ", result.error});
    result.tokens = {};
  }
  result.records = result.tokens.size();
  return result;
}

bool keep_exact_origins(TokenBuffer& out, const TokenBuffer& attr, const TokenBuffer& item) {
  ExactCopies exact(out, attr, item);
  Token* tokens = out.tokens.data();
  bool shows_invisible = false;
  for (uint32_t i = 0; i < exact.n;) {
    Token& t = tokens[i];
    if (i >= exact.run_end) exact.start_run(i);
    const bool in_run = i < exact.run_end;
    if (t.kind == TokenKind::Open) {
      if (t.delim == Delim::None) shows_invisible = true;
      if (in_run && exact.holds_group(i)) {
        i = t.partner + 1;
        continue;
      }
    }
    const bool leaf =
        t.kind == TokenKind::Ident || t.kind == TokenKind::Punct || t.kind == TokenKind::Literal;
    if (!leaf || !in_run) t.origin = syntax::TokenIndex::None;
    ++i;
  }
  return shows_invisible;
}

EncodeResult encode(const TokenBuffer& out) {
  return utf::move(encode_with<false>(out, nullptr).result);
}

EncodeResult encode_exact(TokenBuffer& out, const TokenBuffer& attr, const TokenBuffer& item) {
  ExactCopies exact(out, attr, item);
  Encoded encoded = encode_with<true>(out, &exact);
  if (!encoded.stopped) return utf::move(encoded.result);
  if (keep_exact_origins(out, attr, item)) parenthesize_invisible_groups(out);
  return encode(out);
}

}  // namespace utf::exchange
