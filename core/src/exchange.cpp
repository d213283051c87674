// Token buffer reading and writing; see exchange.h and the format in utf_core.h.
#include "exchange.h"

#include <string_view>

#include "utf_core.h"

namespace utf::exchange {
namespace {

using syntax::Delim;
using syntax::Token;
using syntax::TokenBuffer;
using syntax::TokenKind;

constexpr std::string_view kMagic{UTF1_MAGIC, 4};
constexpr std::string_view kPunctChars = "=<>!~+-*/%^&|@.,;:#$?'";
constexpr size_t kHeaderSize = 12;
constexpr size_t kCountOffset = 8;
static_assert(syntax::kCallSiteAt == UTF1_SPAN_CALL_SITE_AT);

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
std::string read_buffer(Reader& in, uint32_t first_origin, TokenBuffer& buf) {
  std::string_view magic;
  uint32_t version = 0;
  uint32_t count = 0;
  if (!in.bytes(kMagic.size(), magic) || !in.u32(version) || !in.u32(count)) {
    return "truncated header";
  }
  if (magic != kMagic) return "bad magic";
  if (version != UTF1_VERSION) return "unsupported version " + std::to_string(version);
  if (uint64_t{first_origin} + count > syntax::TokenIndex::None.index) return "too many records";

  // Every record takes at least one byte, which bounds the reservation for a lying count.
  buf.tokens.reserve(count < in.remaining() ? count : in.remaining());
  struct OpenGroup {
    uint32_t index;
    syntax::SpanId close_span;
  };
  std::vector<OpenGroup> open;

  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = in.pos();
    auto bad = [&](std::string_view what) {
      return "record " + std::to_string(i) + " at byte " + std::to_string(at) + ": " +
             std::string(what);
    };
    uint8_t tag = 0;
    if (!in.u8(tag)) return bad("the buffer ends before the record count is reached");
    Token t;
    t.origin = syntax::TokenIndex(first_origin + i);
    switch (tag) {
      case UTF1_TAG_IDENT:
      case UTF1_TAG_LITERAL: {
        t.kind = tag == UTF1_TAG_IDENT ? TokenKind::Ident : TokenKind::Literal;
        uint32_t len = 0;
        if (!in.u32(t.span) || !in.u32(len) || !in.bytes(len, t.text)) return bad("truncated");
        if (t.text.empty()) return bad("empty text");
        if (!is_utf8(t.text)) return bad("text is not UTF-8");
        break;
      }
      case UTF1_TAG_PUNCT: {
        uint8_t ch = 0;
        uint8_t joint = 0;
        if (!in.u32(t.span) || !in.u8(ch) || !in.u8(joint)) return bad("truncated");
        if (ch == 0 || kPunctChars.find(static_cast<char>(ch)) == std::string_view::npos) {
          return bad("not a punctuation character");
        }
        if (joint > 1) return bad("spacing is neither alone nor joint");
        t.kind = TokenKind::Punct;
        t.ch = static_cast<char>(ch);
        t.joint = joint == 1;
        break;
      }
      case UTF1_TAG_OPEN: {
        uint8_t delim = 0;
        uint32_t close_span = 0;
        if (!in.u8(delim) || !in.u32(t.group_span) || !in.u32(t.span) || !in.u32(close_span)) {
          return bad("truncated");
        }
        if (delim > UTF1_DELIM_NONE) return bad("unknown delimiter");
        t.kind = TokenKind::Open;
        t.delim = static_cast<Delim>(delim);
        open.push_back({i, close_span});
        break;
      }
      case UTF1_TAG_CLOSE: {
        if (open.empty()) return bad("close without an open group");
        const OpenGroup group = open.back();
        open.pop_back();
        Token& opening = buf.tokens[group.index];
        opening.partner = i;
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
        return bad("unknown tag " + std::to_string(tag));
    }
    buf.tokens.push_back(t);
  }
  if (!open.empty()) {
    return "the group opened by record " + std::to_string(open.back().index) + " is not closed";
  }
  if (in.remaining() != 0) {
    return std::to_string(in.remaining()) + " bytes after the last of " + std::to_string(count) +
           " records";
  }
  return {};
}

// The input token that `origin` numbers, or null when it is out of range.
const Token* input_token(uint32_t origin, const TokenBuffer& attr, const TokenBuffer& item) {
  if (origin < attr.size()) return &attr.tokens[origin];
  if (origin - attr.size() < item.size()) return &item.tokens[origin - attr.size()];
  return nullptr;
}

class Writer {
 public:
  std::vector<uint8_t> bytes;

  void u8(uint8_t value) { bytes.push_back(value); }
  void u32(uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
      bytes.push_back(static_cast<uint8_t>(value >> shift));
  }
  void raw(std::string_view text) { bytes.insert(bytes.end(), text.begin(), text.end()); }
  void text(std::string_view text) {
    u32(static_cast<uint32_t>(text.size()));
    raw(text);
  }
};

}  // namespace

DecodeResult decode(const uint8_t* data, size_t len, uint32_t first_origin) {
  DecodeResult result;
  Reader in(data, data == nullptr ? 0 : len);
  result.error = read_buffer(in, first_origin, result.tokens);
  if (!result.ok()) {
    result.error = "token buffer: " + result.error;
    result.tokens = {};
  }
  result.records = result.tokens.size();
  return result;
}

void keep_exact_origins(TokenBuffer& out, const TokenBuffer& attr, const TokenBuffer& item) {
  const uint32_t n = out.size();
  // run[i]: how many tokens from i on are exact copies of consecutive input tokens.
  std::vector<uint32_t> run(n, 0);
  for (uint32_t i = n; i-- > 0;) {
    const Token& t = out[i];
    const Token* source = !t.origin ? nullptr : input_token(t.origin.index, attr, item);
    if (source == nullptr || !syntax::same_content(t, *source)) continue;
    const bool continues =
        i + 1 < n && run[i + 1] > 0 && out[i + 1].origin.index == t.origin.index + 1;
    run[i] = continues ? run[i + 1] + 1 : 1;
  }
  for (uint32_t i = 0; i < n;) {
    Token& t = out.tokens[i];
    if (t.kind == TokenKind::Open && run[i] > 0) {
      const Token& source = *input_token(t.origin.index, attr, item);
      const uint32_t origin = t.origin.index;
      const uint32_t source_index = origin < attr.size() ? origin : origin - attr.size();
      const bool whole = t.partner > i && t.partner < n && run[i] > t.partner - i &&
                         source.partner - source_index == t.partner - i;
      if (whole) {
        i = t.partner + 1;
        continue;
      }
    }
    if (t.kind != TokenKind::Ident && t.kind != TokenKind::Punct && t.kind != TokenKind::Literal) {
      t.origin = syntax::TokenIndex::None;
    } else if (run[i] == 0) {
      t.origin = syntax::TokenIndex::None;
    }
    ++i;
  }
}

std::vector<uint8_t> encode(const TokenBuffer& out) {
  Writer w;
  w.bytes.reserve(kHeaderSize + size_t{out.size()} * 10);
  w.raw(kMagic);
  w.u32(UTF1_VERSION);
  w.u32(0);  // record count, filled in below

  uint32_t records = 0;
  const uint32_t n = out.size();
  for (uint32_t i = 0; i < n; ++records) {
    const Token& t = out[i];
    if (t.origin && t.kind != TokenKind::Close) {
      w.u8(UTF1_TAG_REF);
      w.u32(t.origin.index);
      // A referenced group travels whole. A broken partner never moves the walk backwards.
      i = t.kind == TokenKind::Open && t.partner > i ? t.partner + 1 : i + 1;
      continue;
    }
    switch (t.kind) {
      case TokenKind::Ident:
      case TokenKind::Literal:
        w.u8(t.kind == TokenKind::Ident ? UTF1_TAG_IDENT : UTF1_TAG_LITERAL);
        w.u32(t.span);
        w.text(t.text);
        break;
      case TokenKind::Punct:
        w.u8(UTF1_TAG_PUNCT);
        w.u32(t.span);
        w.u8(static_cast<uint8_t>(t.ch));
        w.u8(t.joint ? 1 : 0);
        break;
      case TokenKind::Open: {
        w.u8(UTF1_TAG_OPEN);
        w.u8(static_cast<uint8_t>(t.delim));
        w.u32(t.group_span);
        w.u32(t.span);
        // The close span lives on the partner; a broken partner falls back to the call site.
        w.u32(t.partner < n ? out[t.partner].span : syntax::kCallSite);
        break;
      }
      case TokenKind::Close:
        w.u8(UTF1_TAG_CLOSE);
        break;
    }
    ++i;
  }
  for (size_t k = 0; k < 4; ++k) {
    w.bytes[kCountOffset + k] = static_cast<uint8_t>(records >> (8 * k));
  }
  return std::move(w.bytes);
}

}  // namespace utf::exchange
