// Token buffer reading and writing; see exchange.h and the format in utf_core.h.
#include "exchange.h"

#include <cstring>
#include <string_view>

#include "utf_core.h"

namespace utf::exchange {
namespace {

using syntax::Delim;
using syntax::SpanId;
using syntax::Token;
using syntax::TokenBuffer;
using syntax::TokenKind;

constexpr std::string_view kMagic{UTF1_MAGIC, 4};
constexpr size_t kHeaderSize = 12;
constexpr size_t kCountOffset = 8;
static_assert(syntax::SpanId::kCallSiteAt == UTF1_SPAN_CALL_SITE_AT);

// Whether `s` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_utf8(std::string_view s) {
  struct Lead {
    uint8_t mask, value;  // the lead byte's marker bits
    size_t extra;         // continuation bytes that follow
    uint32_t min;         // smallest code point this length may encode
  };
  constexpr Lead kLeads[] = {
      {0xE0, 0xC0, 1, 0x80}, {0xF0, 0xE0, 2, 0x800}, {0xF8, 0xF0, 3, 0x10000}};
  size_t i = 0;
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

// Bounds-checked little-endian reads from the input bytes; a read past the end fails and leaves
// the position unchanged.
class Reader {
 public:
  Reader(const uint8_t* data, size_t len) : data_(data), len_(len) {}

  size_t pos() const { return pos_; }
  size_t remaining() const { return len_ - pos_; }

  bool u8(uint8_t& value) {
    if (remaining() < 1) return false;
    value = data_[pos_++];
    return true;
  }

  bool u32(uint32_t& value) {
    if (remaining() < 4) return false;
    value = uint32_t{data_[pos_]} | uint32_t{data_[pos_ + 1]} << 8 |
            uint32_t{data_[pos_ + 2]} << 16 | uint32_t{data_[pos_ + 3]} << 24;
    pos_ += 4;
    return true;
  }

  bool span(SpanId& value) { return u32(value.id); }

  bool bytes(size_t n, std::string_view& value) {
    if (remaining() < n) return false;
    value = n == 0 ? std::string_view{}
                   : std::string_view{reinterpret_cast<const char*>(data_ + pos_), n};
    pos_ += n;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t len_;
  size_t pos_ = 0;
};

// Reads the records of one buffer into `buf`; returns an error message, or "" on success.
Text read_buffer(Reader& in, uint32_t first_origin, TokenBuffer& buf) {
  std::string_view magic;
  uint32_t version = 0;
  uint32_t count = 0;
  if (!in.bytes(kMagic.size(), magic) || !in.u32(version) || !in.u32(count)) {
    return Text("truncated header");
  }
  if (magic != kMagic) return Text("bad magic");
  if (version != UTF1_VERSION) return concat({"unsupported version ", Decimal(version)});

  // Every record takes at least one byte, which bounds the reservation for a lying count.
  buf.tokens.reserve(count < in.remaining() ? count : in.remaining());
  struct OpenGroup {
    uint32_t index;
    SpanId close_span;
  };
  List<OpenGroup> open;
  // A group's spans, as its OPEN and OPAQUE records carry them after their first byte.
  struct GroupSpans {
    SpanId whole, open, close;
  };
  const auto group_spans = [&in](GroupSpans& g) {
    return in.span(g.whole) && in.span(g.open) && in.span(g.close);
  };

  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = in.pos();
    auto bad = [&](std::string_view what) {
      return concat({"record ", Decimal(i), " at byte ", Decimal(at), ": ", what});
    };
    uint8_t tag = 0;
    if (!in.u8(tag)) return bad("the buffer ends before the record count is reached");
    // Tokens are numbered from `first_origin`, below TokenIndex::None; an opaque group makes two.
    const uint64_t tokens_after =
        uint64_t{first_origin} + buf.size() + (tag == UTF1_TAG_OPAQUE ? 2 : 1);
    if (tokens_after > syntax::TokenIndex::None.index) return bad("too many records");
    const syntax::TokenIndex origin(first_origin + buf.size());
    Token t;
    switch (tag) {
      case UTF1_TAG_IDENT:
      case UTF1_TAG_LITERAL: {
        SpanId span;
        uint32_t len = 0;
        std::string_view text;
        if (!in.span(span) || !in.u32(len) || !in.bytes(len, text)) return bad("truncated");
        if (text.empty()) return bad("empty text");
        if (!is_utf8(text)) return bad("text is not UTF-8");
        t = tag == UTF1_TAG_IDENT ? Token::ident(text, span) : Token::literal(text, span);
        break;
      }
      case UTF1_TAG_PUNCT: {
        SpanId span;
        uint8_t ch = 0;
        uint8_t joint = 0;
        if (!in.span(span) || !in.u8(ch) || !in.u8(joint)) return bad("truncated");
        if (!syntax::is_punct_char(static_cast<char>(ch))) {
          return bad("not a punctuation character");
        }
        if (joint > 1) return bad("spacing is neither alone nor joint");
        t = Token::punct(static_cast<char>(ch), joint == 1, span);
        break;
      }
      case UTF1_TAG_OPEN: {
        uint8_t delim = 0;
        GroupSpans g;
        if (!in.u8(delim) || !group_spans(g)) return bad("truncated");
        if (delim > UTF1_DELIM_NONE) return bad("unknown delimiter");
        t = Token::open(static_cast<Delim>(delim), g.open, g.whole);
        open.push_back({buf.size(), g.close});
        break;
      }
      case UTF1_TAG_OPAQUE: {
        uint8_t flags = 0;
        GroupSpans g;
        if (!in.u8(flags) || !group_spans(g)) return bad("truncated");
        if ((flags & ~UTF1_OPAQUE_INNER_ATTRIBUTE) != 0) return bad("unknown opaque group flags");
        t = Token::open(Delim::Brace, g.open, g.whole);
        t.opaque = true;
        t.opens_inner_attribute = (flags & UTF1_OPAQUE_INNER_ATTRIBUTE) != 0;
        t.partner = buf.size() + 1;
        t.origin = origin;
        Token close = Token::close(Delim::Brace, g.close, g.whole);
        close.partner = buf.size();
        close.origin = syntax::TokenIndex(origin.index + 1);
        buf.tokens.push_back(t);
        buf.tokens.push_back(close);
        continue;
      }
      case UTF1_TAG_CLOSE: {
        if (open.empty()) return bad("close without an open group");
        const OpenGroup group = open.back();
        open.pop_back();
        Token& opening = buf.tokens[group.index];
        opening.partner = buf.size();
        t = Token::close(opening.delim, group.close_span, opening.group_span);
        t.partner = group.index;
        break;
      }
      case UTF1_TAG_REF:
        return bad("a reference in an input buffer");
      default:
        return bad(concat({"unknown tag ", Decimal(tag)}));
    }
    t.origin = origin;
    buf.tokens.push_back(t);
  }
  if (!open.empty()) {
    return concat({"the group opened by record ", Decimal(open.back().index), " is not closed"});
  }
  if (in.remaining() != 0) {
    return concat(
        {Decimal(in.remaining()), " bytes after the last of ", Decimal(count), " records"});
  }
  return {};
}

// The input token that `origin` numbers, or null when it is out of range.
const Token* input_token(uint32_t origin, const TokenBuffer& attr, const TokenBuffer& item) {
  const uint32_t attr_size = attr.size();
  if (origin < attr_size) return attr.tokens.data() + origin;
  if (origin - attr_size < item.size()) return item.tokens.data() + (origin - attr_size);
  return nullptr;
}

// Appends records to a byte buffer: each record makes room once and is written through a pointer,
// as a push_back per byte costs a call per byte in the unoptimized builds of the core.
class Writer {
 public:
  explicit Writer(size_t expected) { bytes_.resize(expected); }

  // Reserves the next `n` bytes and returns where they start.
  uint8_t* room(size_t n) {
    if (bytes_.size() - len_ < n) {
      const size_t doubled = 2 * bytes_.size();
      bytes_.resize(doubled > len_ + n ? doubled : len_ + n);
    }
    uint8_t* at = bytes_.data() + len_;
    len_ += n;
    return at;
  }

  List<uint8_t> finish() {
    bytes_.resize(len_);
    return std::move(bytes_);
  }

 private:
  List<uint8_t> bytes_;
  size_t len_ = 0;
};

uint8_t* put_u32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  at[2] = static_cast<uint8_t>(value >> 16);
  at[3] = static_cast<uint8_t>(value >> 24);
  return at + 4;
}
uint8_t* put_span(uint8_t* at, SpanId span) { return put_u32(at, span.id); }

}  // namespace

DecodeResult decode(const uint8_t* data, size_t len, uint32_t first_origin) {
  DecodeResult result;
  Reader in(data, data == nullptr ? 0 : len);
  result.error = read_buffer(in, first_origin, result.tokens);
  if (!result.ok()) {
    result.error = concat({"token buffer: ", result.error});
    result.tokens = {};
  }
  result.records = result.tokens.size();
  return result;
}

void keep_exact_origins(TokenBuffer& out, const TokenBuffer& attr, const TokenBuffer& item) {
  // Plain pointers: in the unoptimized builds of the core, every operator[] is a call.
  const uint32_t n = out.size();
  Token* tokens = out.tokens.data();
  const uint32_t attr_size = attr.size();
  // run[i]: how many tokens from i on are exact copies of consecutive input tokens.
  List<uint32_t> runs;
  runs.assign(n, 0);
  uint32_t* run = runs.data();
  for (uint32_t i = n; i-- > 0;) {
    const Token& t = tokens[i];
    const Token* source = !t.origin ? nullptr : input_token(t.origin.index, attr, item);
    if (source == nullptr || !syntax::same_content(t, *source)) continue;
    const bool continues =
        i + 1 < n && run[i + 1] > 0 && tokens[i + 1].origin.index == t.origin.index + 1;
    run[i] = continues ? run[i + 1] + 1 : 1;
  }
  for (uint32_t i = 0; i < n;) {
    Token& t = tokens[i];
    if (t.kind == TokenKind::Open && run[i] > 0) {
      const Token& source = *input_token(t.origin.index, attr, item);
      const uint32_t source_index =
          t.origin.index < attr_size ? t.origin.index : t.origin.index - attr_size;
      const bool whole = t.partner > i && t.partner < n && run[i] > t.partner - i &&
                         source.partner - source_index == t.partner - i;
      if (whole) {
        i = t.partner + 1;
        continue;
      }
    }
    const bool leaf =
        t.kind == TokenKind::Ident || t.kind == TokenKind::Punct || t.kind == TokenKind::Literal;
    if (!leaf || run[i] == 0) t.origin = syntax::TokenIndex::None;
    ++i;
  }
}

EncodeResult encode(const TokenBuffer& out) {
  EncodeResult result;
  Writer w(kHeaderSize + size_t{out.size()} * 10);
  uint8_t* header = w.room(kHeaderSize);
  std::memcpy(header, kMagic.data(), kMagic.size());
  put_u32(put_u32(header + kMagic.size(), UTF1_VERSION), 0);  // the record count comes last

  uint32_t records = 0;
  const uint32_t n = out.size();
  List<uint32_t> open;  // the groups written in full that are not closed yet
  auto fail = [&](uint32_t i, std::string_view what) {
    result.error = concat({"output token ", Decimal(i), ": ", what});
    return std::move(result);
  };
  for (uint32_t i = 0; i < n; ++records) {
    const Token& t = out[i];
    if (t.kind == TokenKind::Open) {
      const bool paired = t.partner > i && t.partner < n &&
                          out[t.partner].kind == TokenKind::Close && out[t.partner].partner == i &&
                          (!t.opaque || t.partner == i + 1);
      if (!paired) return fail(i, "a group without its closing partner");
      if (!t.origin && t.opaque) {
        return fail(i, "a group sent without its contents is not a copy of its input group");
      }
    }
    if (t.origin && t.kind != TokenKind::Close) {
      uint8_t* at = w.room(5);
      *at = UTF1_TAG_REF;
      put_u32(at + 1, t.origin.index);
      // A referenced group travels whole.
      i = t.kind == TokenKind::Open ? t.partner + 1 : i + 1;
      continue;
    }
    switch (t.kind) {
      case TokenKind::Ident:
      case TokenKind::Literal: {
        uint8_t* at = w.room(9 + t.text.size());
        *at = t.kind == TokenKind::Ident ? UTF1_TAG_IDENT : UTF1_TAG_LITERAL;
        at = put_u32(put_span(at + 1, t.span), static_cast<uint32_t>(t.text.size()));
        std::memcpy(at, t.text.data(), t.text.size());
        break;
      }
      case TokenKind::Punct: {
        uint8_t* at = w.room(7);
        *at = UTF1_TAG_PUNCT;
        at = put_span(at + 1, t.span);
        at[0] = static_cast<uint8_t>(t.ch);
        at[1] = t.joint ? 1 : 0;
        break;
      }
      case TokenKind::Open: {
        uint8_t* at = w.room(14);
        at[0] = UTF1_TAG_OPEN;
        at[1] = static_cast<uint8_t>(t.delim);
        put_span(put_span(put_span(at + 2, t.group_span), t.span), out[t.partner].span);
        open.push_back(i);
        break;
      }
      case TokenKind::Close:
        if (open.empty() || open.back() != t.partner) {
          return fail(i, "a closing delimiter without its opening partner");
        }
        open.pop_back();
        *w.room(1) = UTF1_TAG_CLOSE;
        break;
    }
    ++i;
  }
  result.bytes = w.finish();
  put_u32(result.bytes.data() + kCountOffset, records);
  return result;
}

}  // namespace utf::exchange
