// Checks shared by the fuzz targets; see fuzz_checks.h.
#include "fuzz_checks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "entry.h"
#include "exchange.h"
#include "syntax/lexer.h"
#include "utf_core.h"

namespace utf::fuzz {
namespace {

using syntax::Delim;
using syntax::Token;
using syntax::TokenBuffer;
using syntax::TokenIndex;
using syntax::TokenKind;

// Renders one token for failure messages. The delimiter appears as its numeric value, so the
// output stays readable even when that value is out of range.
std::string show(const Token& t) {
  std::string s;
  switch (t.kind) {
    case TokenKind::Ident:
      s = "ident `" + std::string(sv(t.text)) + "`";
      break;
    case TokenKind::Literal:
      s = "literal `" + std::string(sv(t.text)) + "`";
      break;
    case TokenKind::Punct:
      // The explicit std::string matters: adding a char to a bare string literal would move a
      // pointer instead of appending the character.
      s = std::string("punct `") + t.ch + (t.joint ? "` joint" : "` alone");
      break;
    case TokenKind::Open:
      s = "open " + std::to_string(static_cast<int>(t.delim)) + " partner " +
          std::to_string(t.partner);
      break;
    case TokenKind::Close:
      s = "close " + std::to_string(static_cast<int>(t.delim)) + " partner " +
          std::to_string(t.partner);
      break;
  }
  return s + " span " + std::to_string(t.span.id) + " group span " +
         std::to_string(t.group_span.id) + " origin " + std::to_string(t.origin.index);
}

[[noreturn]] void fail_at(std::string_view what, uint32_t i, const std::string& detail) {
  fail(std::string(what) + ": token " + std::to_string(i) + ": " + detail);
}

// Little-endian reads that fail the check instead of reading past the end.
class Reader {
 public:
  // Keeps a reference, not a copy: the list must outlive the Reader and the views that text()
  // hands out.
  explicit Reader(const utf::List<uint8_t>& bytes) : bytes_(bytes) {}
  bool done() const { return pos_ == bytes_.size(); }
  uint8_t u8() {
    need(1);
    return bytes_[pos_++];
  }
  uint32_t u32() {
    need(4);
    uint32_t v = 0;
    // The lowest byte comes first, so 78 56 34 12 reads as 0x12345678. The widening to uint32_t
    // comes before the shift, which keeps the shift by 24 unsigned.
    for (int k = 0; k < 4; ++k) v |= uint32_t{bytes_[pos_++]} << (8 * k);
    return v;
  }
  std::string_view text(size_t n) {
    need(n);
    std::string_view s(reinterpret_cast<const char*>(bytes_.data()) + pos_, n);
    pos_ += n;
    return s;
  }

 private:
  void need(size_t n) const {
    // pos_ moves only after this check has passed, so it never exceeds the size and the
    // subtraction cannot wrap. Comparing what is left also avoids an overflowing pos_ + n when n
    // comes from the buffer.
    if (bytes_.size() - pos_ < n) fail("output buffer: truncated at byte " + std::to_string(pos_));
  }
  const utf::List<uint8_t>& bytes_;
  size_t pos_ = 0;
};

// Appends the tokens [begin, end] of `from` to `to`, moving partner indices into `to`'s numbering.
void append_group(TokenBuffer& to, const TokenBuffer& from, uint32_t begin, uint32_t end) {
  // Taken before the first push, because `to` grows in the loop. With begin 5, end 8 and base 20,
  // the open's partner 8 becomes 23 and the close's partner 5 becomes 20. The range must hold
  // whole groups, or a partner would point outside the copied tokens. A leaf is copied by passing
  // begin equal to end.
  const uint32_t base = to.size();
  for (uint32_t k = begin; k <= end; ++k) {
    Token t = from[k];
    if (t.kind == TokenKind::Open || t.kind == TokenKind::Close)
      t.partner = t.partner - begin + base;
    t.origin = TokenIndex::None;
    to.tokens.push_back(t);
  }
}

// The bridge's rules for the tokens the core creates (src/bridge.rs, `Decoder`): what it turns
// into an `Ident` or a `Literal` without rejecting the buffer or panicking in `proc_macro`.

// The code point of the UTF-8 sequence at `s[i]` (valid UTF-8), and its length in `len`.
uint32_t code_point_at(std::string_view s, size_t i, size_t& len) {
  const auto b = static_cast<uint8_t>(s[i]);
  len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  // The mask drops the length bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. For C3 A9, 0xC3 gives 3, and (3 << 6) | 0x29 is 0xE9.
  uint32_t cp = len == 1 ? b : b & (0x7Fu >> len);
  for (size_t k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3Fu);
  return cp;
}

// Whether `cp` may start (`first`) or continue an identifier. Exact for ASCII; every other code
// point is taken as a letter, since the Unicode identifier classes are not at hand here.
bool is_identifier_code_point(uint32_t cp, bool first) {
  // Returning here also keeps the cast to char below within ASCII.
  if (cp >= 0x80) return true;
  const auto c = static_cast<char>(cp);
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (!first && c >= '0' && c <= '9');
}

bool is_identifier_name(std::string_view s) {
  // The UTF-8 check has to come first, since code_point_at derives the length from the lead byte
  // alone. That length is at least 1, so the loop below always advances.
  if (s.empty() || !is_utf8(s)) return false;
  for (size_t i = 0, len = 0; i < s.size(); i += len) {
    // Only the code point at offset 0 is held to the stricter start rule: `a1` passes and `1a`
    // does not.
    if (!is_identifier_code_point(code_point_at(s, i, len), i == 0)) return false;
  }
  return true;
}

// `Ident::new` for a name, `Ident::new_raw` after `r#`, and `$crate` as it stands.
bool bridge_accepts_ident(std::string_view text) {
  // Needs its own case because `$` is not an identifier character, so the general rule below would
  // refuse it.
  if (text == "$crate") return true;
  if (text.substr(0, 2) == "r#") {
    // A bare `r#` leaves an empty name, which is_identifier_name refuses. The listed words are
    // refused only in raw form; without the prefix they pass through the last return.
    const std::string_view name = text.substr(2);
    return is_identifier_name(name) && name != "_" && name != "crate" && name != "self" &&
           name != "super" && name != "Self";
  }
  return is_identifier_name(text);
}

// `str::parse::<Literal>`: one literal token and nothing else, or `-` then a number.
bool bridge_accepts_literal(std::string_view text) {
  const syntax::Lexed lexed = syntax::lex(text);
  const TokenBuffer& b = lexed.tokens;
  // Two tokens are the most that can be accepted, a minus and a number. Ruling out an empty buffer
  // here also keeps the index size() - 1 below from wrapping.
  if (lexed.error || b.size() == 0 || b.size() > 2) return false;
  const Token& literal = b[b.size() - 1];
  if (literal.kind != TokenKind::Literal) return false;
  // The token must cover the whole input, so a text with extra characters around its one literal
  // is refused even though it gives a single token.
  if (b.size() == 1) return literal.text == str(text);
  const bool number = literal.text[0] >= '0' && literal.text[0] <= '9';
  // The length test demands that nothing stands between sign and number: `-5` has 2 characters, 1
  // + 1, while `- 5` has 3 and fails. The digit test refuses a minus before a string or character
  // literal.
  return b.is_punct(0, '-') && number && text.size() == 1 + literal.text.size();
}

}  // namespace

void fail(std::string_view what) {
  // A string_view need not end in a null byte, so the length is passed as the precision.
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

bool is_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<uint8_t>(s[i]);
    size_t extra = 0;
    uint32_t cp = 0, min = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      // `min` is the smallest code point that needs this sequence length. It is compared after
      // decoding to refuse overlong forms, such as C0 80, which decodes to 0.
      extra = 1, cp = b & 0x1Fu, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, cp = b & 0x0Fu, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, cp = b & 0x07u, min = 0x10000;
    } else {
      return false;
    }
    // The sequence needs extra + 1 bytes including the lead. E2 82 at the end of the text leaves 2
    // bytes with extra 2, so it is refused before the loop reads too far.
    if (s.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto c = static_cast<uint8_t>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    // The range tests catch what the bit patterns let through: F4 90 80 80 decodes to 0x110000,
    // and ED A0 80 to the surrogate 0xD800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

void check_well_formed(const TokenBuffer& buf, std::string_view what) {
  // Indices of the groups still open, innermost last. For `( x )` the open at 0 names partner 2
  // and is pushed; the close at 2 must then name 0, the top of the stack, and token 0 must name 2
  // in return.
  std::vector<uint32_t> open;
  const uint32_t n = buf.size();
  for (uint32_t i = 0; i < n; ++i) {
    const Token& t = buf[i];
    switch (t.kind) {
      case TokenKind::Ident:
      case TokenKind::Literal:
        if (t.text.empty()) fail_at(what, i, "empty text");
        break;
      case TokenKind::Punct:
        if (!syntax::is_punct_char(t.ch)) {
          fail_at(what, i, "not a punctuation character: " + show(t));
        }
        break;
      case TokenKind::Open:
        if (static_cast<uint8_t>(t.delim) > 3) fail_at(what, i, "bad delimiter");
        // An open must point forward and stay inside the buffer. Whether the token there really is
        // its close is settled only when that close is reached.
        if (t.partner <= i || t.partner >= n) fail_at(what, i, "partner out of range: " + show(t));
        open.push_back(i);
        break;
      case TokenKind::Close: {
        // Passing this test proves that t.partner is the index of an earlier Open, which makes the
        // lookup of `o` below valid.
        if (open.empty() || open.back() != t.partner) {
          fail_at(what, i, "close does not match the innermost open group: " + show(t));
        }
        open.pop_back();
        const Token& o = buf[t.partner];
        if (o.partner != i || o.delim != t.delim || o.group_span != t.group_span) {
          fail_at(what, i, "close disagrees with its open: " + show(t) + " / " + show(o));
        }
        break;
      }
      // An enum object can hold a value that no enumerator names, so a damaged kind ends up here.
      default:
        fail_at(what, i, "bad token kind");
    }
  }
  // Catches an open whose partner index is in range but which no Close ever took off the stack.
  if (!open.empty()) fail_at(what, open.back(), "group not closed");
}

void check_same_buffers(const TokenBuffer& a, const TokenBuffer& b, std::string_view what) {
  // Equal sizes are required before the loop, which uses one index for both buffers.
  if (a.size() != b.size()) {
    fail(std::string(what) + ": " + std::to_string(a.size()) + " tokens against " +
         std::to_string(b.size()));
  }
  for (uint32_t i = 0; i < a.size(); ++i) {
    const bool group = a[i].kind == TokenKind::Open || a[i].kind == TokenKind::Close;
    // Partner links are compared for opens and closes only; a difference in that field on a leaf
    // is ignored.
    if (!syntax::same_content(a[i], b[i]) || (group && a[i].partner != b[i].partner)) {
      fail_at(what, i, show(a[i]) + " against " + show(b[i]));
    }
  }
}

TokenBuffer without_origins(const TokenBuffer& buf) {
  TokenBuffer copy;
  // Only the token list is copied, so `buf` must stay alive as long as the copy is used.
  copy.tokens = buf.tokens;
  for (Token& t : copy.tokens) t.origin = TokenIndex::None;
  return copy;
}

TokenBuffer resolve_output(const utf::List<uint8_t>& bytes, const TokenBuffer& attr,
                           const TokenBuffer& item) {
  // Reads a 12-byte header (magic, version, record count), then the records in order. Tokens
  // copied through references still view the texts of `attr` and `item`, so both must outlive the
  // result. Both must also be well formed, because their partner links are followed without a
  // check.
  Reader in(bytes);
  if (in.text(4) != std::string_view(UTF1_MAGIC, 4)) fail("output buffer: bad magic");
  if (in.u32() != UTF1_VERSION) fail("output buffer: bad version");
  const uint32_t count = in.u32();
  TokenBuffer out;
  // A CLOSE record carries nothing but its tag. The close token's span arrives in the OPEN record
  // and waits here until the group ends.
  struct OpenGroup {
    uint32_t index;
    syntax::SpanId close_span;
  };
  std::vector<OpenGroup> open;
  // The count is not checked up front; if it is too large, the Reader fails at the first read past
  // the end.
  for (uint32_t r = 0; r < count; ++r) {
    const std::string where = "output buffer: record " + std::to_string(r);
    const uint8_t tag = in.u8();
    switch (tag) {
      case UTF1_TAG_IDENT:
      case UTF1_TAG_LITERAL: {
        const syntax::SpanId span(in.u32());
        const std::string_view text = in.text(in.u32());
        if (text.empty() || !is_utf8(text)) fail(where + ": empty or not UTF-8");
        const Str kept = out.keep(str(text));
        out.tokens.push_back(tag == UTF1_TAG_IDENT ? Token::ident(kept, span)
                                                   : Token::literal(kept, span));
        break;
      }
      case UTF1_TAG_PUNCT: {
        const syntax::SpanId span(in.u32());
        const auto ch = static_cast<char>(in.u8());
        const uint8_t joint = in.u8();
        if (!syntax::is_punct_char(ch) || joint > 1) fail(where + ": bad punct");
        out.tokens.push_back(Token::punct(ch, joint == 1, span));
        break;
      }
      case UTF1_TAG_OPEN: {
        const uint8_t delim = in.u8();
        if (delim > UTF1_DELIM_NONE) fail(where + ": bad delimiter");
        const syntax::SpanId whole(in.u32());
        const syntax::SpanId open_span(in.u32());
        // The size is taken before the push below, so it is the index the open token is about to
        // get. The spans arrive in the order whole group, open, close.
        open.push_back({out.size(), syntax::SpanId(in.u32())});
        out.tokens.push_back(Token::open(static_cast<Delim>(delim), open_span, whole));
        break;
      }
      case UTF1_TAG_CLOSE: {
        if (open.empty()) fail(where + ": close without open");
        const OpenGroup g = open.back();
        open.pop_back();
        // This reference points into out.tokens, so all use of it comes before the push_back
        // below, which may move the elements.
        Token& o = out.tokens[g.index];
        // The close is the next token pushed, so the current size is its index.
        o.partner = out.size();
        Token t = Token::close(o.delim, g.close_span, o.group_span);
        t.partner = g.index;
        out.tokens.push_back(t);
        break;
      }
      case UTF1_TAG_REF: {
        const uint32_t origin = in.u32();
        const TokenBuffer* from = &attr;
        uint32_t index = origin;
        // References number the attribute's tokens first and the item's after them. With 3
        // attribute tokens, 5 means item token 2. This test also keeps the subtraction below from
        // wrapping.
        if (origin >= attr.size()) {
          from = &item;
          index = origin - attr.size();
          if (index >= item.size()) fail(where + ": reference out of range");
        }
        const Token& source = (*from)[index];
        // A reference to an open already brings its close along, so a close referred to alone
        // would have no partner in the output.
        if (source.kind == TokenKind::Close) fail(where + ": reference to a close");
        const uint32_t last = source.kind == TokenKind::Open ? source.partner : index;
        append_group(out, *from, index, last);
        break;
      }
      default:
        fail(where + ": bad tag " + std::to_string(tag));
    }
  }
  if (!open.empty()) fail("output buffer: unclosed group");
  // Together with the Reader's own checks this makes the record count exact: neither too few nor
  // too many bytes pass.
  if (!in.done()) fail("output buffer: bytes after the last record");
  return out;
}

void check_bridge_accepts(const TokenBuffer& out) {
  for (uint32_t i = 0; i < out.size(); ++i) {
    const Token& t = out[i];
    if (t.origin) continue;  // sent as a reference: the bridge clones the input tree
    if (t.kind == TokenKind::Ident && !bridge_accepts_ident(sv(t.text))) {
      fail_at("output", i, "the bridge rejects this identifier: " + show(t));
    }
    if (t.kind == TokenKind::Literal && !bridge_accepts_literal(sv(t.text))) {
      fail_at("output", i, "the bridge rejects this literal: " + show(t));
    }
  }
}

utf::List<uint8_t> check_output(const TokenBuffer& out, const TokenBuffer& attr,
                                const TokenBuffer& item) {
  check_well_formed(out, "output");

  // Collects the span ids an output token may carry. Sorting is required by both std::unique,
  // which drops only neighbouring duplicates, and the binary search below.
  std::vector<uint32_t> spans{syntax::SpanId::CallSite.id};
  for (const TokenBuffer* in : {&attr, &item}) {
    for (const Token& t : in->tokens) {
      spans.push_back(t.span.id);
      spans.push_back(t.group_span.id);
    }
  }
  std::sort(spans.begin(), spans.end());
  spans.erase(std::unique(spans.begin(), spans.end()), spans.end());
  const auto known = [&](syntax::SpanId span) {
    return std::binary_search(spans.begin(), spans.end(), span.id);
  };
  // Summed in 64 bits so that two 32-bit sizes cannot wrap.
  const uint64_t inputs = uint64_t{attr.size()} + item.size();
  for (uint32_t i = 0; i < out.size(); ++i) {
    const Token& t = out[i];
    if (!known(t.span.location()) || !known(t.group_span.location())) {
      fail_at("output", i, "a span the inputs do not use: " + show(t));
    }
    if (t.origin && t.origin.index >= inputs) {
      fail_at("output", i, "origin out of range: " + show(t));
    }
  }

  // Every token in full: decodes as a valid input buffer with the same tokens.
  const utf::List<uint8_t> full = exchange::encode(without_origins(out)).bytes;
  const exchange::DecodeResult back = exchange::decode(full.data(), full.size(), 0);
  if (!back.ok()) fail("output encoded in full does not decode: " + std::string(sv(back.error)));
  check_same_buffers(back.tokens, out, "output decoded again");

  // With references, as the C interface sends it: resolving them gives the same tokens.
  TokenBuffer refs;
  // Works on a copy because the next two calls take the buffer by mutable reference, while `out`
  // must stay as the entry produced it. The copied texts still belong to `out`.
  refs.tokens = out.tokens;
  exchange::keep_exact_origins(refs, attr, item);
  exchange::parenthesize_invisible_groups(refs);
  // The structure is checked again because the buffer may have changed since the first check.
  check_well_formed(refs, "output after keep_exact_origins");
  // Has to run on `refs`, whose remaining origins decide which tokens travel as text.
  check_bridge_accepts(refs);
  utf::List<uint8_t> bytes = exchange::encode(refs).bytes;
  // Compared with `refs` rather than `out`, since `refs` is what was encoded.
  check_same_buffers(resolve_output(bytes, attr, item), refs, "output with references resolved");
  return bytes;
}

void check_entries(const TokenBuffer& attr, const TokenBuffer& item) {
  // These bytes serve twice: they are decoded below to show that they stand for the given buffers,
  // and they are later passed to utf1_expand. Without the first step, a difference in results
  // could come from the inputs.
  const utf::List<uint8_t> attr_bytes = exchange::encode(without_origins(attr)).bytes;
  const utf::List<uint8_t> item_bytes = exchange::encode(without_origins(item)).bytes;
  for (const auto* in : {&attr_bytes, &item_bytes}) {
    const TokenBuffer& tokens = in == &attr_bytes ? attr : item;
    // The item's numbering continues the attribute's: after 3 attribute tokens, item token 0 has
    // origin 3.
    const uint32_t first = in == &attr_bytes ? 0 : attr.size();
    const exchange::DecodeResult d = exchange::decode(in->data(), in->size(), first);
    if (!d.ok()) fail("an input is no valid token buffer: " + std::string(sv(d.error)));
    check_same_buffers(d.tokens, tokens, "input decoded again");
    for (uint32_t i = 0; i < tokens.size(); ++i) {
      // The entries receive the caller's buffers, not the decoded ones, so the numbering has to be
      // right in these; check_output resolves references by the same numbers.
      if (tokens[i].origin != TokenIndex(first + i))
        fail_at("input", i, "origin is not its number");
    }
  }

  for (const uint32_t entry : {UTF1_ENTRY_TARGET_FEATURE, UTF1_ENTRY_SPECIALIZE}) {
    const TokenBuffer out = entry == UTF1_ENTRY_TARGET_FEATURE ? expand_target_feature(attr, item)
                                                               : expand_specialize(attr, item);
    // Checks the direct call first and yields the reference bytes for the C call. Its encoding
    // steps must match those of utf1_expand, or the comparison below fails.
    const utf::List<uint8_t> bytes = check_output(out, attr, item);

    // Zeroed so that `data` and `len` have defined values before the call.
    Utf1Output result{};
    const int32_t status = utf1_expand(entry, attr_bytes.data(), attr_bytes.size(),
                                       item_bytes.data(), item_bytes.size(), &result);
    const std::string_view got(reinterpret_cast<const char*>(result.data), result.len);
    // On failure the result holds a message instead of a token buffer, so it is added to the
    // report.
    if (status != UTF1_SUCCESS) fail("utf1_expand failed: " + std::string(got));
    // The comparison is done before utf1_free because `got` only views the result's memory. From
    // then on just the flag is used.
    const bool same =
        got == std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    utf1_free(result.data, result.len);
    if (!same) fail("utf1_expand returns other bytes than the entry called directly");
  }
}

}  // namespace utf::fuzz
