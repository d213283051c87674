// Token model of the core.
//
// A token stream is one flat list of tokens. A delimited group is an `Open` token, the tokens it
// holds, and a `Close` token; the two delimiters know each other's index (`partner`), so a whole
// group is skipped in O(1) and any piece of syntax is a half-open range of indices. Identifier and
// literal texts are views into storage that outlives the buffer's users: the input's own text, or
// the buffer's arena for text the core creates. Spans are opaque ids handed out by the caller
// (`SpanId::CallSite` is 0); the core never invents one.
//
// Invariants: every `Open` at index i has `tokens[tokens[i].partner]` as its `Close` and vice
// versa; groups nest properly; `origin` is the index of the input token a token was copied from,
// or `TokenIndex::None` for a token the core made.
//
// Opaque groups: the caller may send a large group (a function body) without its contents. Its
// `Open` is then marked `opaque` and directly followed by its `Close`. Code that needs the contents
// of a group asks through `TokenBuffer::request_contents`, which records into the run's list of
// `Requests`; a run that ends with requests is discarded by the caller and repeated with those
// groups filled in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/list.h"
#include "base/str.h"
#include "check.h"

namespace utf::syntax {

// A handle to one token of a buffer; `None` names no token. Positions between tokens (the bounds
// of a `Range`) stay plain numbers; a handle says "this token".
struct TokenIndex {
  uint32_t index = UINT32_MAX;

  constexpr TokenIndex() = default;
  explicit constexpr TokenIndex(uint32_t i) : index(i) {}
  static const TokenIndex None;

  explicit constexpr operator bool() const { return index != UINT32_MAX; }
  friend constexpr bool operator==(TokenIndex, TokenIndex) = default;
};
inline constexpr TokenIndex TokenIndex::None{};

// A handle to a span of the caller's table; the default, 0, is the call-site span. Bit 31 of the
// id (`call_site_at`) asks for the call-site span's resolution (hygiene and edition) located at the
// source position of the span the other bits name: for tokens the core writes that must resolve
// the same in every edition while a diagnostic still points at the user's token. Ids cross the
// boundary as plain numbers; inside the core they are only copied and compared.
struct SpanId {
  static constexpr uint32_t kCallSiteAt = uint32_t{1} << 31;
  uint32_t id = 0;

  constexpr SpanId() = default;
  explicit constexpr SpanId(uint32_t i) : id(i) {}
  static const SpanId CallSite;

  // Whether the id asks for call-site resolution at a location.
  constexpr bool resolves_at_call_site() const { return (id & kCallSiteAt) != 0; }
  // The span whose source position the id names (itself when it carries no flag).
  constexpr SpanId location() const { return SpanId(id & ~kCallSiteAt); }
  friend constexpr bool operator==(SpanId, SpanId) = default;
};
inline constexpr SpanId SpanId::CallSite{};
constexpr SpanId call_site_at(SpanId span) { return SpanId(span.id | SpanId::kCallSiteAt); }

enum class TokenKind : uint8_t { Ident, Punct, Literal, Open, Close };

// A token's text: a view like `Str`, packed into 12 bytes (a pointer and a 32-bit length, aligned
// to 4) so that a token takes 32 bytes instead of 40; it reads as a `Str` does and converts to one
// wherever one is asked for. No text is longer than 4 GiB: the caller's buffer gives lengths in
// 32 bits.
#pragma pack(push, 4)
struct TokenTextFields {
  constexpr TokenTextFields() = default;
  constexpr TokenTextFields(const char* data, size_t size)
      : size_(static_cast<uint32_t>(size)), data_(data) {}
  // The length first: at the end of a token, the pointer then lies on an 8-byte boundary.
  uint32_t size_ = 0;
  const char* data_ = nullptr;
};
#pragma pack(pop)
class TokenText : public StrReader<TokenTextFields> {
 public:
  constexpr TokenText() = default;
  constexpr TokenText(Str s)  // NOLINT: converts from a view as it converts to one
      : StrReader(s.data(), s.size()) {}
  constexpr TokenText& operator=(const char* s) { return *this = Str(s); }
  constexpr operator Str() const { return {data_, size_}; }

  friend constexpr bool operator==(const TokenText& a, Str b) { return Str(a) == b; }
  friend constexpr bool operator==(const TokenText& a, const TokenText& b) {
    return Str(a) == Str(b);
  }
};
static_assert(sizeof(TokenText) == 12);
enum class Delim : uint8_t { Paren = 0, Brace = 1, Bracket = 2, None = 3 };

struct Token {
  TokenKind kind = TokenKind::Punct;
  Delim delim = Delim::None;  // Open and Close
  char ch = 0;                // Punct: the character
  bool joint : 1 = false;     // Punct: glued to the following punctuation character
  bool opaque : 1 =
      false;  // Open: its contents were not sent (it is directly followed by its Close)
  bool opens_inner_attribute : 1 = false;  // Open, opaque: the absent contents start with `#!`
  // Open, opaque: the absent contents hold no identifier that looks like a generated name
  // (`rewrite::looks_generated`), so a rewrite need not read them to choose its names.
  bool names_nothing_generated : 1 = false;
  // Open, opaque: the absent contents hold neither `Self` nor a macro call, so a trait impl's
  // method need not read them to look for a `Self::` type.
  bool holds_no_self_or_macro : 1 = false;
  SpanId span;           // leaf: its span; Open: the opening delimiter; Close: the closing one
  SpanId group_span;     // Open and Close: the whole group
  uint32_t partner = 0;  // Open: index of its Close; Close: index of its Open
  TokenIndex origin;     // the input token this one is a copy of
  TokenText text;        // Ident (with `r#` when raw) and Literal: source text

  // Tokens the core makes; partners of group tokens are set by whoever places them.
  static Token ident(Str text, SpanId span) {
    Token t;
    t.kind = TokenKind::Ident;
    t.span = span;
    t.text = text;
    return t;
  }
  static Token literal(Str text, SpanId span) {
    Token t = ident(text, span);
    t.kind = TokenKind::Literal;
    return t;
  }
  static Token punct(char c, bool joint, SpanId span) {
    Token t;
    t.ch = c;
    t.joint = joint;
    t.span = span;
    return t;
  }
  static Token open(Delim d, SpanId open, SpanId whole) {
    Token t;
    t.kind = TokenKind::Open;
    t.delim = d;
    t.span = open;
    t.group_span = whole;
    return t;
  }
  static Token close(Delim d, SpanId close, SpanId whole) {
    Token t = open(d, close, whole);
    t.kind = TokenKind::Close;
    return t;
  }
};

// The characters a punctuation token can hold. `'` is one only as the first half of a lifetime.
inline constexpr Str kPunctChars = "=<>!~+-*/%^&|@.,;:#$?'";
// The same set as bits by character code (all are ASCII, below 128), tested with a shift: a
// search through the characters would cost a call per token in the unoptimized builds.
constexpr uint64_t punct_bits(bool high) {
  uint64_t bits = 0;
  for (char c : kPunctChars) {
    if ((c >= 64) == high) bits |= uint64_t{1} << (c % 64);
  }
  return bits;
}
inline constexpr uint64_t kPunctBits[2] = {punct_bits(false), punct_bits(true)};
constexpr bool is_punct_char(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code < 128 && ((kPunctBits[code / 64] >> (code % 64)) & 1) != 0;
}

// The opening and closing characters of each delimiter, in the order of `Delim`; 0 for an
// invisible group.
inline constexpr char kDelimiterChars[4][2] = {{'(', ')'}, {'{', '}'}, {'[', ']'}, {0, 0}};
constexpr char delimiter_char(Delim d, bool closing) {
  const auto i = static_cast<uint8_t>(d);
  return i < 4 ? kDelimiterChars[i][closing ? 1 : 0] : 0;
}
constexpr char opener_of(Delim d) { return delimiter_char(d, false); }
constexpr char closer_of(Delim d) { return delimiter_char(d, true); }

static_assert(sizeof(Token) == 32 && offsetof(Token, text) == 20,
              "tokens are small packed records, their text pointers aligned to 8 bytes");

// Whether two tokens carry the same content: kind, text or character and spacing, delimiter, and
// spans. Partners and origins, which are positions, are not compared.
inline bool same_content(const Token& a, const Token& b) {
  if (a.kind != b.kind || a.span != b.span) return false;
  switch (a.kind) {
    case TokenKind::Ident:
    case TokenKind::Literal:
      // A copy views the very text of its input token: no bytes to compare.
      return a.text.size() == b.text.size() &&
             (a.text.data() == b.text.data() || a.text == Str(b.text));
    case TokenKind::Punct:
      return a.ch == b.ch && a.joint == b.joint;
    case TokenKind::Open:
    case TokenKind::Close:
      return a.delim == b.delim && a.group_span == b.group_span;
  }
  return false;
}

// A half-open range [begin, end) of token positions; whole token trees where parsed syntax holds
// one.
struct Range {
  uint32_t begin = 0;
  uint32_t end = 0;
  bool empty() const { return begin >= end; }
  TokenIndex first() const { return TokenIndex(begin); }
  TokenIndex last() const { return TokenIndex(end - 1); }
  uint32_t size() const { return end - begin; }
};

// Opaque groups whose contents a run needed, in the order asked, each once. A caller that tries
// a part of the input and may drop its outcome takes a `mark()` first and `rewind`s to it, or
// moves the requests made since with `take_since`. Moved requests still count as asked: a run
// that has asked for anything, and has not rewound to before that, is one whose output is thrown
// away (`any_asked`).
class Requests {
 public:
  struct Mark {
    size_t listed = 0;  // requests in the list
    size_t asked = 0;   // requests ever recorded
  };

  bool empty() const { return list_.empty(); }
  size_t size() const { return list_.size(); }
  const TokenIndex* begin() const { return list_.begin(); }
  const TokenIndex* end() const { return list_.end(); }
  const List<TokenIndex>& list() const { return list_; }
  bool any_asked() const { return asked_ != 0; }
  // The number of requests recorded and not rewound, moved ones included; it stays where the
  // list is.
  const size_t& asked_count() const { return asked_; }

  // Records `open`, unless it is listed already.
  void ask(TokenIndex open) {
    for (TokenIndex r : list_) {
      if (r == open) return;
    }
    list_.push_back(open);
    ++asked_;
  }

  Mark mark() const { return {list_.size(), asked_}; }
  bool asked_since(const Mark& m) const { return asked_ != m.asked; }
  // Drops the requests made since `m`.
  void rewind(const Mark& m) {
    list_.resize(m.listed);
    asked_ = m.asked;
  }
  // Moves the requests listed since `m` to `into`, in their order.
  void take_since(const Mark& m, List<TokenIndex>& into) {
    into.append(list_.begin() + m.listed, list_.end());
    list_.resize(m.listed);
  }

 private:
  List<TokenIndex> list_;
  size_t asked_ = 0;
};

struct TokenBuffer {
  List<Token> tokens;
  // Owns created texts. A moved list keeps its storage, so views survive the arena's growth.
  List<List<char>> arena;

  // The list, owned by the run that reads this buffer, where it records the opaque groups whose
  // contents it needs. The run sets the pointer for as long as it reads, so readers of a const
  // buffer write into the run's list, not into the buffer. A buffer without opaque groups asks
  // for nothing and needs no list.
  Requests* requests = nullptr;

  uint32_t size() const { return static_cast<uint32_t>(tokens.size()); }
  const Token& operator[](uint32_t i) const { return tokens[i]; }
  const Token& operator[](TokenIndex i) const { return tokens[i.index]; }

  // Stores `text` in the arena and returns a view that stays valid for the buffer's lifetime.
  Str keep(Str text) {
    arena.emplace_back(text.data(), text.data() + text.size());
    return {arena.back().data(), arena.back().size()};
  }

  // Records that the contents of the group opened at `open` are needed, when they were not sent.
  void request_contents(TokenIndex open) const {
    if (!tokens[open.index].opaque) [[likely]]
      return;
    UTF_DCHECK(requests != nullptr);
    if (requests != nullptr) requests->ask(open);
  }

  // Index of the token tree after the one at `i` (skips a whole group).
  uint32_t next(uint32_t i) const {
    return tokens[i].kind == TokenKind::Open ? tokens[i].partner + 1 : i + 1;
  }

  // The token tree at `i` as a range.
  Range tree(TokenIndex i) const { return {i.index, next(i.index)}; }

  bool is_ident(uint32_t i, Str s) const {
    return tokens[i].kind == TokenKind::Ident && tokens[i].text == s;
  }
  bool is_punct(uint32_t i, char c) const {
    return tokens[i].kind == TokenKind::Punct && tokens[i].ch == c;
  }
  bool is_open(uint32_t i, Delim d) const {
    return tokens[i].kind == TokenKind::Open && tokens[i].delim == d;
  }
};

// Tokens of a buffer together with the buffer they belong to: for syntax that is kept apart from
// the buffer being parsed (the attribute's feature literal, a module copy's condition).
struct Slice {
  const TokenBuffer* buffer = nullptr;
  Range range;
  explicit operator bool() const { return buffer != nullptr; }
  const Token& first() const { return (*buffer)[range.first()]; }
};

}  // namespace utf::syntax
