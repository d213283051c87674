// Token buffer tests: round trips through encode and decode, references in the output, the
// decoder's answer to malformed bytes, and the C interface's failures.
#include "exchange.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support.h"
#include "utf_core.h"

namespace utf::exchange {
namespace {

using syntax::Delim;
using syntax::SpanId;
using syntax::Token;
using syntax::TokenBuffer;
using syntax::TokenIndex;
using syntax::TokenKind;

// Writes buffer bytes by hand, record by record.
struct Bytes {
  // Filled in place: each method appends here and returns the same object, so a whole buffer can
  // be written as one chained expression. Nothing is validated, which lets the tests write records
  // that the decoder must refuse.
  utf::List<uint8_t> v;

  Bytes& u8(uint8_t x) {
    v.push_back(x);
    return *this;
  }
  Bytes& u32(uint32_t x) {
    // Lowest byte first whatever the host's byte order: 0x01020304 is appended as 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8) v.push_back(static_cast<uint8_t>(x >> shift));
    return *this;
  }
  Bytes& raw(std::string_view s) {
    // Adds neither a length nor a terminator. A record that needs a length writes it beforehand,
    // and may write a wrong one, as the truncated text case does with a length of 5 before two
    // bytes.
    v.append(s.begin(), s.end());
    return *this;
  }
  // Twelve bytes: the magic, the version and the record count. The first record therefore starts
  // at byte 12, the position that the expected messages name for record 0. The count is passed in
  // and not derived, so it can disagree with the records that follow.
  Bytes& header(uint32_t count, uint32_t version = UTF1_VERSION) {
    return raw(UTF1_MAGIC).u32(version).u32(count);
  }
  // Takes 9 bytes plus the text: tag, span, length, then the text itself. A one-letter identifier
  // is 10 bytes long, so the record after it starts at byte 22 when it is the first one.
  Bytes& ident(uint32_t span, std::string_view text) {
    return u8(UTF1_TAG_IDENT).u32(span).u32(static_cast<uint32_t>(text.size())).raw(text);
  }
  Bytes& literal(uint32_t span, std::string_view text) {
    return u8(UTF1_TAG_LITERAL).u32(span).u32(static_cast<uint32_t>(text.size())).raw(text);
  }
  // `joint` is a byte and not a bool, so that a test can also write a value such as 2, which the
  // decoder rejects.
  Bytes& punct(uint32_t span, char ch, uint8_t joint) {
    return u8(UTF1_TAG_PUNCT).u32(span).u8(static_cast<uint8_t>(ch)).u8(joint);
  }
  // Takes 14 bytes and carries three spans: the whole group, the opening and the closing
  // delimiter. The span of the closing delimiter has to be here because a close record is a bare
  // tag. `delim` is the raw code, so an unknown one such as 4 can be written.
  Bytes& open(uint8_t delim, uint32_t whole, uint32_t open, uint32_t close) {
    return u8(UTF1_TAG_OPEN).u8(delim).u32(whole).u32(open).u32(close);
  }
  // One byte, with no span or delimiter: both come from the open record that it matches.
  Bytes& close() { return u8(UTF1_TAG_CLOSE); }
  Bytes& ref(uint32_t origin) { return u8(UTF1_TAG_REF).u32(origin); }
};

// Every kind other than Ident yields a literal, so call it with Ident or Literal alone.
Token leaf(TokenKind kind, std::string_view text, uint32_t span) {
  return kind == TokenKind::Ident ? Token::ident(str(text), SpanId(span))
                                  : Token::literal(str(text), SpanId(span));
}

Token punct(char ch, bool joint, uint32_t span) { return Token::punct(ch, joint, SpanId(span)); }

// An Open token; its Close is `close(...)`. Partners are linked by `link`.
Token open(Delim d, uint32_t whole, uint32_t span) {
  // The helper takes the whole span first, in the order of `Bytes::open`, while `Token::open`
  // takes the delimiter's own span first. Swapping the two would exchange `span` and `group_span`.
  return Token::open(d, SpanId(span), SpanId(whole));
}

// A Close token; `link` gives it the delimiter and whole span of its Open.
Token close(uint32_t span) { return Token::close(Delim::None, SpanId(span), SpanId::CallSite); }

// Links partners and copies delimiter and whole span onto each Close.
TokenBuffer link(utf::List<Token> tokens) {
  TokenBuffer buf;
  buf.tokens = std::move(tokens);
  // Indices of the groups still open, innermost last. Since a Close pairs with the last entry,
  // nested groups need no recursion.
  std::vector<uint32_t> open;
  for (uint32_t i = 0; i < buf.size(); ++i) {
    Token& t = buf.tokens[i];
    if (t.kind == TokenKind::Open) open.push_back(i);
    if (t.kind != TokenKind::Close) continue;
    // The tokens must be balanced up to here: a Close without an earlier Open would read the back
    // of an empty vector. Tests that need broken partners therefore link a valid list first and
    // damage it afterwards.
    const uint32_t o_index = open.back();
    open.pop_back();
    Token& o = buf.tokens[o_index];
    // Both directions are set together. In `sample` the parenthesis opens at index 6 and closes at
    // 10, so token 6 gets partner 10 and token 10 gets partner 6.
    o.partner = i;
    t.partner = o_index;
    t.delim = o.delim;
    t.group_span = o.group_span;
  }
  return buf;
}

// Every record kind and delimiter: `fn r#f<'a>(x: u8) { [1u8, "s"] (invisible: größe) }` with
// distinct spans.
TokenBuffer sample() {
  // The spans of a group are numbered whole, open, close, so the close value appears later in the
  // list than its number suggests: 7 and 8 stand on the parenthesis and 9 on its Close. The result
  // has 21 tokens. The last letter of the non-ASCII word is written as \x65 because a plain `e`
  // after \x9F would be read as one more hex digit.
  return link({
      leaf(TokenKind::Ident, "fn", 1),
      leaf(TokenKind::Ident, "r#f", 2),
      punct('<', false, 3),
      punct('\'', true, 4),
      leaf(TokenKind::Ident, "a", 5),
      punct('>', false, 6),
      open(Delim::Paren, 7, 8),
      leaf(TokenKind::Ident, "x", 10),
      punct(':', false, 11),
      leaf(TokenKind::Ident, "u8", 12),
      close(9),
      open(Delim::Brace, 13, 14),
      open(Delim::Bracket, 16, 17),
      leaf(TokenKind::Literal, "1u8", 19),
      punct(',', false, 20),
      leaf(TokenKind::Literal, "\"s\\u{e9}\"", 21),
      close(18),
      open(Delim::None, 22, 23),
      leaf(TokenKind::Ident, "gr\xC3\xB6\xC3\x9F\x65", 25),
      close(24),
      close(15),
  });
}

// Whether two tokens agree on everything the format carries (origin aside).
void expect_same(const Token& a, const Token& b, uint32_t i) {
  // Adds the index to every failure reported below, since the callers compare whole buffers in a
  // loop.
  SCOPED_TRACE("token " + std::to_string(i));
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.span, b.span);
  // Compares the fields that matter for the kind and leaves the others alone. `b.kind` was checked
  // with EXPECT, which does not stop, so the switch goes by `a` even when the kinds differ.
  switch (a.kind) {
    case TokenKind::Ident:
    case TokenKind::Literal:
      EXPECT_EQ(a.text, b.text);
      break;
    case TokenKind::Punct:
      EXPECT_EQ(a.ch, b.ch);
      EXPECT_EQ(a.joint, b.joint);
      break;
    case TokenKind::Open:
    case TokenKind::Close:
      EXPECT_EQ(a.delim, b.delim);
      EXPECT_EQ(a.group_span, b.group_span);
      // Partners are indices, so they can be compared directly as long as both tokens come from
      // the same position of buffers with the same layout.
      EXPECT_EQ(a.partner, b.partner);
      break;
  }
}

TEST(Exchange, RoundTripKeepsEveryRecordKind) {
  const TokenBuffer in = sample();
  // Kept in a named variable because the decoded tokens refer to these bytes and must not outlive
  // them.
  const utf::List<uint8_t> bytes = encode(in).bytes;
  // The last argument is the number given to the first token. A base of 7 instead of 0 shows that
  // origins are offset while partners stay indices into the decoded buffer.
  const DecodeResult out = decode(bytes.data(), bytes.size(), 7);
  ASSERT_TRUE(out.ok()) << out.error;
  EXPECT_EQ(out.records, in.size());
  ASSERT_EQ(out.tokens.size(), in.size());
  for (uint32_t i = 0; i < in.size(); ++i) {
    expect_same(out.tokens[i], in[i], i);
    // With base 7, token 0 has origin 7 and token 20, the last one, has origin 27.
    EXPECT_EQ(out.tokens[i].origin, TokenIndex(7 + i));
  }
  // The decoded texts are views into the bytes, not copies.
  EXPECT_GE(out.tokens[0].text.data(), reinterpret_cast<const char*>(bytes.data()));
  // With the lower bound above, this places the start of the first text inside the byte list. A
  // copy held elsewhere would fall outside.
  EXPECT_LT(out.tokens[0].text.data(), reinterpret_cast<const char*>(bytes.data() + bytes.size()));
}

TEST(Exchange, EncodeWritesTheDocumentedBytes) {
  const TokenBuffer in = link({
      leaf(TokenKind::Ident, "r#x", 1),
      punct(':', true, 2),
      open(Delim::Bracket, 3, 4),
      leaf(TokenKind::Literal, "1", 6),
      close(5),
  });
  // The header counts five records because the Close is one too. Its span, 5, appears as the last
  // field of the open record and not after the close tag.
  const utf::List<uint8_t> expect = Bytes{}
                                        .header(5)
                                        .ident(1, "r#x")
                                        .punct(2, ':', 1)
                                        .open(UTF1_DELIM_BRACKET, 3, 4, 5)
                                        .literal(6, "1")
                                        .close()
                                        .v;
  EXPECT_EQ(encode(in).bytes, expect);
  // A header alone, 12 bytes with count 0, is a valid buffer. The byte list is a temporary that
  // dies with this statement, so afterwards nothing but the result's status and count is read.
  const DecodeResult empty = decode(Bytes{}.header(0).v.data(), 12, 0);
  ASSERT_TRUE(empty.ok()) << empty.error;
  EXPECT_EQ(empty.records, 0u);
}

TEST(Exchange, TokensWithAnOriginTravelAsReferences) {
  // The sample's tokens start without an origin, so the assignments below decide alone which of
  // them become references.
  TokenBuffer out = sample();
  out.tokens[1].origin = TokenIndex(40);   // a leaf
  out.tokens[11].origin = TokenIndex(50);  // the brace group: one reference for all of it
  out.tokens[12].origin = TokenIndex(51);  // inside it: skipped with the group
  out.tokens[10].origin = TokenIndex(60);  // a Close alone is written in full
  const utf::List<uint8_t> bytes = encode(out).bytes;
  // Of the 21 tokens, the brace group at indices 11 to 20 shrinks to one reference: 21 - 10 + 1
  // gives the 12 records in the header. The reference 51 set inside the group and the 60 set on
  // the Close appear nowhere.
  const utf::List<uint8_t> expect = Bytes{}
                                        .header(12)
                                        .ident(1, "fn")
                                        .ref(40)
                                        .punct(3, '<', 0)
                                        .punct(4, '\'', 1)
                                        .ident(5, "a")
                                        .punct(6, '>', 0)
                                        .open(UTF1_DELIM_PAREN, 7, 8, 9)
                                        .ident(10, "x")
                                        .punct(11, ':', 0)
                                        .ident(12, "u8")
                                        .close()
                                        .ref(50)
                                        .v;
  EXPECT_EQ(bytes, expect);
  // An output buffer is no valid input: references are output only.
  const DecodeResult back = decode(bytes.data(), bytes.size(), 0);
  // Looks for a part of the message, so that the record number and byte position around it may
  // change without breaking the test.
  EXPECT_NE(back.error.view().find("a reference in an input buffer"), std::string::npos)
      << back.error;
}

struct BadCase {
  std::string_view name;
  utf::List<uint8_t> bytes;
  // A part of the expected message, not the whole of it.
  std::string_view error;
};

TEST(Exchange, AnOpaqueGroupIsAnEmptyBraceGroupThatCountsTwo) {
  const utf::List<uint8_t> bytes = Bytes{}
                                       .header(3)
                                       .ident(1, "f")
                                       .u8(UTF1_TAG_OPAQUE)
                                       .u8(UTF1_OPAQUE_INNER_ATTRIBUTE)
                                       .u32(2)
                                       .u32(3)
                                       .u32(4)
                                       .punct(5, ';', 0)
                                       .v;
  const DecodeResult r = decode(bytes.data(), bytes.size(), 10);
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.tokens.size(), 4u);
  const Token &open = r.tokens[1], &close = r.tokens[2];
  EXPECT_TRUE(open.kind == TokenKind::Open && open.delim == Delim::Brace && open.opaque);
  EXPECT_TRUE(open.opens_inner_attribute);
  EXPECT_FALSE(open.names_nothing_generated);
  EXPECT_EQ(open.partner, 2u);
  EXPECT_EQ(close.partner, 1u);
  EXPECT_TRUE(close.kind == TokenKind::Close && !close.opaque);
  EXPECT_EQ(open.group_span, SpanId(2));
  EXPECT_EQ(open.span, SpanId(3));
  EXPECT_EQ(close.span, SpanId(4));
  EXPECT_EQ(close.group_span, SpanId(2));
  // The token after it is numbered past both of the group's tokens.
  EXPECT_EQ(r.tokens[3].origin, TokenIndex(13));
  EXPECT_EQ(r.records, 4u);

  // As a copy it travels as one reference; anything else would lose its contents.
  TokenBuffer out = r.tokens;
  EXPECT_EQ(encode(out).bytes, Bytes{}.header(3).ref(10).ref(11).ref(13).v);
  out.tokens[1].origin = TokenIndex::None;
  EXPECT_NE(encode(out).error.view().find("not a copy of its input group"), std::string::npos);

  // The caller may say that the contents hold no name like a generated one.
  const utf::List<uint8_t> plain = Bytes{}
                                       .header(1)
                                       .u8(UTF1_TAG_OPAQUE)
                                       .u8(UTF1_OPAQUE_NO_GENERATED_NAMES)
                                       .u32(2)
                                       .u32(3)
                                       .u32(4)
                                       .v;
  const DecodeResult p = decode(plain.data(), plain.size(), 10);
  ASSERT_TRUE(p.ok()) << p.error;
  EXPECT_TRUE(p.tokens[0].names_nothing_generated && !p.tokens[0].opens_inner_attribute &&
              !p.tokens[0].holds_no_self_or_macro);
  // Or that they hold neither `Self` nor a macro call.
  const utf::List<uint8_t> plainer =
      Bytes{}.header(1).u8(UTF1_TAG_OPAQUE).u8(UTF1_OPAQUE_NO_SELF_OR_MACRO).u32(2).u32(3).u32(4).v;
  const DecodeResult q = decode(plainer.data(), plainer.size(), 10);
  ASSERT_TRUE(q.ok()) << q.error;
  EXPECT_TRUE(q.tokens[0].holds_no_self_or_macro && !q.tokens[0].names_nothing_generated);
  // Alone, its one record makes both tokens: the room made for the records is not enough.
  ASSERT_EQ(p.tokens.size(), 2u);
  EXPECT_TRUE(p.tokens[1].kind == TokenKind::Close && p.tokens[1].partner == 0u);
  EXPECT_EQ(p.tokens[1].span, SpanId(4));

  const BadCase bad[] = {
      {.name = "flags",
       .bytes = Bytes{}.header(1).u8(UTF1_TAG_OPAQUE).u8(8).u32(0).u32(0).u32(0).v,
       .error = "unknown opaque group flags"},
      {.name = "truncated",
       .bytes = Bytes{}.header(1).u8(UTF1_TAG_OPAQUE).u8(0).u32(0).u32(0).v,
       .error = "record 0 at byte 12: truncated"},
  };
  for (const BadCase& c : bad) {
    SCOPED_TRACE(c.name);
    const DecodeResult e = decode(c.bytes.data(), c.bytes.size(), 0);
    EXPECT_NE(sv(e.error).find(c.error), std::string::npos) << e.error;
  }
  // Its two numbers must both fit below the "no origin" value.
  const utf::List<uint8_t> one = Bytes{}.header(1).u8(UTF1_TAG_OPAQUE).u8(0).u32(0).u32(0).u32(0).v;
  EXPECT_TRUE(decode(one.data(), one.size(), TokenIndex::None.index - 2).ok());
  EXPECT_NE(decode(one.data(), one.size(), TokenIndex::None.index - 1)
                .error.view()
                .find("too many records"),
            std::string::npos);
}

// A group whose partners do not point at each other is reported, never repaired into output.
TEST(Exchange, EncodeRefusesBrokenPartners) {
  // Indices: 0 is the Open, 1 the leaf and 2 the Close, so the valid partners are 2 for the Open
  // and 0 for the Close.
  const TokenBuffer good =
      link({open(Delim::Paren, 1, 2), leaf(TokenKind::Ident, "x", 3), close(4)});
  const struct {
    std::string_view name;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*breaks)(TokenBuffer&);
  } cases[] = {
      {"open names a leaf", [](TokenBuffer& b) { b.tokens[0].partner = 1; }},
      {"open past the end", [](TokenBuffer& b) { b.tokens[0].partner = 9; }},
      {"open backwards", [](TokenBuffer& b) { b.tokens[0].partner = 0; }},
      {"close names another open", [](TokenBuffer& b) { b.tokens[2].partner = 1; }},
      {"a referenced open past the end",
       [](TokenBuffer& b) {
         // Gives the group an origin so that it would be written as a reference. The encoder then
         // skips to the partner without looking at the contents, and must check the partner on
         // this path as well.
         b.tokens[0].origin = TokenIndex(0);
         b.tokens[0].partner = 7;
       }},
  };
  // Shows that the undamaged buffer encodes, so a failure below comes from the one change made by
  // its case.
  ASSERT_TRUE(encode(good).ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TokenBuffer broken = good;
    c.breaks(broken);
    const EncodeResult r = encode(broken);
    EXPECT_FALSE(r.ok());
    // A failed encode hands out no partial output, even when tokens before the fault could be
    // written.
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_NE(r.error.view().find("partner"), std::string::npos) << r.error;
  }
}

// Output tokens copied from the inputs (attribute `a`, item `i`), then changed by `change`.
struct OriginCase {
  std::string_view name;
  // Runs after the copied tokens are linked, so a change to a partner, span or origin is not
  // overwritten by `link`.
  void (*change)(TokenBuffer& out);
  utf::List<uint8_t> expect;
};

// In the output the tokens sit at the indices 0 `x`, 1 `fn`, 2 `(`, 3 `y`, 4 `)`, 5 `z`, and each
// starts with an origin equal to its index. The cases address them by these indices.
TEST(Exchange, OnlyExactCopiesKeepTheirOrigin) {
  // attr: `x` (origin 0); item: `fn ( y ) z` (origins 1..5).
  TokenBuffer attr = link({leaf(TokenKind::Ident, "x", 1)});
  attr.tokens[0].origin = TokenIndex(0);
  TokenBuffer item =
      link({leaf(TokenKind::Ident, "fn", 2), open(Delim::Paren, 3, 4),
            leaf(TokenKind::Ident, "y", 6), close(5), leaf(TokenKind::Ident, "z", 7)});
  // Origins run on from the attribute's tokens into the item's: with one attribute token, item
  // token 0 is number 1.
  for (uint32_t i = 0; i < item.size(); ++i) item.tokens[i].origin = TokenIndex(1 + i);

  // A group is one reference only if everything between its delimiters, and both of them, are
  // unchanged. One changed token turns `ref(2)` into an open record, the contents and a close
  // record, so four records become six. Unchanged tokens inside still travel as references, as
  // `ref(3)` does when just the close span differs. An origin that is out of range or names a
  // different token is dropped, and the token is written in full.
  const OriginCase cases[] = {
      {.name = "unchanged copies",
       .change = [](TokenBuffer&) {},
       .expect = Bytes{}.header(4).ref(0).ref(1).ref(2).ref(5).v},
      {.name = "changed leaf text",
       .change = [](TokenBuffer& out) { out.tokens[5].text = "w"; },
       .expect = Bytes{}.header(4).ref(0).ref(1).ref(2).ident(7, "w").v},
      {.name = "changed token inside a group",
       .change = [](TokenBuffer& out) { out.tokens[3].span = SpanId::CallSite; },
       .expect = Bytes{}.header(6).ref(0).ref(1).open(0, 3, 4, 5).ident(0, "y").close().ref(5).v},
      {.name = "changed close span",
       .change = [](TokenBuffer& out) { out.tokens[4].span = SpanId::CallSite; },
       .expect = Bytes{}.header(6).ref(0).ref(1).open(0, 3, 4, 0).ref(3).close().ref(5).v},
      {.name = "origin out of range",
       .change = [](TokenBuffer& out) { out.tokens[1].origin = TokenIndex(99); },
       .expect = Bytes{}.header(4).ref(0).ident(2, "fn").ref(2).ref(5).v},
      {.name = "origin naming another token",
       .change = [](TokenBuffer& out) { out.tokens[5].origin = TokenIndex(1); },
       .expect = Bytes{}.header(4).ref(0).ref(1).ref(2).ident(7, "z").v},
      {.name = "group contents from elsewhere",
       .change =
           [](TokenBuffer& out) {
             // Turns `y` into an exact copy of the attribute's token. It is a valid reference by
             // itself, but the group around it no longer matches the input group and is written
             // out.
             out.tokens[3].origin = TokenIndex(0);
             out.tokens[3].text = "x";
             out.tokens[3].span = SpanId(1);
           },
       .expect = Bytes{}.header(6).ref(0).ref(1).open(0, 3, 4, 5).ref(0).close().ref(5).v},
  };
  for (const OriginCase& c : cases) {
    SCOPED_TRACE(c.name);
    TokenBuffer out;
    out.tokens.push_back(attr[0]);
    for (const Token& t : item.tokens) out.tokens.push_back(t);
    // The copied partners still count from the start of the item and are off by one behind the
    // attribute's token: the Open says 3 but its Close is now at 4. Linking again corrects them
    // and leaves the origins alone.
    out = link(out.tokens);
    c.change(out);
    // Copied before the origins are checked, because `keep_exact_origins` changes its buffer.
    // `encode_exact` has to reach the same bytes from the unchecked tokens.
    TokenBuffer unchecked = out;
    keep_exact_origins(out, attr, item);
    EXPECT_EQ(encode(out).bytes, c.expect);
    EXPECT_EQ(encode_exact(unchecked, attr, item).bytes, c.expect);
  }
}

// An output made from the item's tokens, and whether it encodes.
struct FusedCase {
  std::string_view name;
  TokenBuffer (*make)(const TokenBuffer& item);
  // Whether the step-by-step encoding must succeed. The combined one is then held to the same
  // result, including the text of its error.
  bool ok = true;
};

TEST(Exchange, EncodeExactGivesWhatItsThreeStepsGive) {
  // item: `x * (invisible: a + b) ;` with origins 0..7, as decoded.
  TokenBuffer item =
      link({leaf(TokenKind::Ident, "x", 1), punct('*', false, 2), open(Delim::None, 3, 4),
            leaf(TokenKind::Ident, "a", 6), punct('+', false, 7), leaf(TokenKind::Ident, "b", 8),
            close(5), punct(';', false, 9)});
  // The attribute is empty here, so the item's numbering starts at 0 and each origin equals the
  // index.
  for (uint32_t i = 0; i < item.size(); ++i) item.tokens[i].origin = TokenIndex(i);
  const TokenBuffer attr;
  const FusedCase cases[] = {
      {.name = "copies without an invisible group",
       .make =
           [](const TokenBuffer& in) {
             return link({in[0], in[1], in[7]});
           }},
      {.name = "a copied invisible group that needs parentheses",
       .make = [](const TokenBuffer& in) { return link(in.tokens); }},
      {.name = "a copied invisible group inside a created group",
       .make =
           [](const TokenBuffer& in) {
             // A created group, without an origin, around a copied invisible group. `in[0]` occurs
             // twice in the output: an input token may be copied more than once.
             return link({in[0], in[1], open(Delim::Paren, 0, 0), in[2], in[3], in[4], in[5], in[6],
                          punct('*', false, 0), in[0], close(0)});
           }},
      {.name = "a copied invisible group whose partner is broken",
       .make =
           [](const TokenBuffer& in) {
             TokenBuffer out = link(in.tokens);
             // Set after linking, since `link` would put the right partner back. The group still
             // has its origin, so this is the path that would write a reference.
             out.tokens[2].partner = 99;
             return out;
           },
       .ok = false},
      {.name = "a created group whose partner is broken",
       .make =
           [](const TokenBuffer& in) {
             TokenBuffer out = link({in[0], open(Delim::Paren, 0, 0), in[1], close(0)});
             // The Open names itself as its partner.
             out.tokens[1].partner = 1;
             return out;
           },
       .ok = false},
      {.name = "a created opaque group",
       .make =
           [](const TokenBuffer& in) {
             TokenBuffer out = link({in[0], open(Delim::Brace, 0, 0), close(0)});
             // An opaque group can be written only as a reference to its input, and a created one
             // has no origin to refer to.
             out.tokens[1].opaque = true;
             return out;
           },
       .ok = false},
  };
  for (const FusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    TokenBuffer stepwise = c.make(item);
    TokenBuffer fused = stepwise;
    // The step that adds parentheses depends on the result of the origin check, and both change
    // the buffer in place. `fused` was copied before them, so `encode_exact` starts from the same
    // tokens.
    if (keep_exact_origins(stepwise, attr, item)) parenthesize_invisible_groups(stepwise);
    const EncodeResult expect = encode(stepwise);
    const EncodeResult got = encode_exact(fused, attr, item);
    EXPECT_EQ(expect.ok(), c.ok) << expect.error;
    EXPECT_EQ(got.error.view(), expect.error.view());
    EXPECT_EQ(got.bytes, expect.bytes);
  }
}

TEST(Exchange, DecodeRejectsMalformedBuffers) {
  // Positions in the messages follow from the record sizes. In "count too large" a 12-byte header
  // and a 10-byte identifier put the missing record 1 at byte 22. In "extra close" it is 12 + 14 +
  // 1 = 27. In "unclosed" the one Close matches the inner group, so record 0 is the one reported.
  // The huge length is the largest 32-bit value, so comparing it with the bytes left must not wrap
  // around.
  const BadCase cases[] = {
      {.name = "empty", .bytes = {}, .error = "truncated header"},
      {.name = "short header", .bytes = Bytes{}.raw("UTF1").u32(1).v, .error = "truncated header"},
      {.name = "magic", .bytes = Bytes{}.raw("UTF2").u32(1).u32(0).v, .error = "bad magic"},
      {.name = "version", .bytes = Bytes{}.header(0, 2).v, .error = "unsupported version 2"},
      {.name = "count too large",
       .bytes = Bytes{}.header(2).ident(0, "a").v,
       .error = "record 1 at byte 22: the buffer ends before the record count is reached"},
      {.name = "count too small",
       .bytes = Bytes{}.header(1).ident(0, "a").ident(0, "b").v,
       .error = "10 bytes after the last of 1 records"},
      {.name = "truncated text",
       .bytes = Bytes{}.header(1).u8(UTF1_TAG_IDENT).u32(0).u32(5).raw("ab").v,
       .error = "record 0 at byte 12: truncated"},
      {.name = "huge length",
       .bytes = Bytes{}.header(1).u8(UTF1_TAG_LITERAL).u32(0).u32(UINT32_MAX).v,
       .error = "truncated"},
      {.name = "empty ident", .bytes = Bytes{}.header(1).ident(0, "").v, .error = "empty text"},
      {.name = "empty literal", .bytes = Bytes{}.header(1).literal(0, "").v, .error = "empty text"},
      {.name = "not UTF-8", .bytes = Bytes{}.header(1).ident(0, "a\xC3").v, .error = "not UTF-8"},
      {.name = "overlong UTF-8",
       .bytes = Bytes{}.header(1).ident(0, "\xC0\xAF").v,
       .error = "not UTF-8"},
      {.name = "surrogate",
       .bytes = Bytes{}.header(1).ident(0, "\xED\xA0\x80").v,
       .error = "not UTF-8"},
      {.name = "punct char",
       .bytes = Bytes{}.header(1).punct(0, 'a', 0).v,
       .error = "not a punctuation character"},
      {.name = "punct spacing",
       .bytes = Bytes{}.header(1).punct(0, '+', 2).v,
       .error = "spacing is neither alone nor joint"},
      {.name = "delimiter",
       .bytes = Bytes{}.header(2).open(4, 0, 0, 0).close().v,
       .error = "unknown delimiter"},
      {.name = "unknown tag", .bytes = Bytes{}.header(1).u8(9).v, .error = "unknown tag 9"},
      {.name = "tag zero", .bytes = Bytes{}.header(1).u8(0).v, .error = "unknown tag 0"},
      {.name = "reference",
       .bytes = Bytes{}.header(1).ref(0).v,
       .error = "a reference in an input buffer"},
      {.name = "close first",
       .bytes = Bytes{}.header(1).close().v,
       .error = "close without an open group"},
      {.name = "unclosed",
       .bytes = Bytes{}.header(3).open(0, 0, 0, 0).open(1, 0, 0, 0).close().v,
       .error = "the group opened by record 0 is not closed"},
      {.name = "extra close",
       .bytes = Bytes{}.header(3).open(0, 0, 0, 0).close().close().v,
       .error = "record 2 at byte 27: close without an open group"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodeResult r = decode(c.bytes.data(), c.bytes.size(), 0);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(sv(r.error).find(c.error), std::string::npos) << r.error;
    // `rfind` with position 0 tests for a prefix. The C interface puts "attribute" or "item" in
    // front of it, so the wording must start like this.
    EXPECT_EQ(sv(r.error).rfind("token buffer: ", 0), 0u) << r.error;
    // A failure leaves no tokens behind, even when the records before the bad one were valid.
    EXPECT_EQ(r.tokens.size(), 0u);
  }
  // One token needs one number. The highest number below the reserved value still works, and the
  // reserved value itself is refused.
  const utf::List<uint8_t> one = Bytes{}.header(1).ident(0, "a").v;
  EXPECT_TRUE(decode(one.data(), one.size(), TokenIndex::None.index - 1).ok());
  EXPECT_NE(
      decode(one.data(), one.size(), TokenIndex::None.index).error.view().find("too many records"),
      std::string::npos);
  // A null pointer with a nonzero length must give an error and not a read.
  EXPECT_FALSE(decode(nullptr, 12, 0).ok());
}

// Checks the token model's invariants on a decoded buffer.
void expect_well_formed(const TokenBuffer& buf) {
  for (uint32_t i = 0; i < buf.size(); ++i) {
    const Token& t = buf[i];
    if (t.kind == TokenKind::Open || t.kind == TokenKind::Close) {
      // An ASSERT, because the next line uses the partner as an index. It leaves this function on
      // failure, which works because the function returns void.
      ASSERT_LT(t.partner, buf.size());
      EXPECT_EQ(buf[t.partner].partner, i);
      // An Open must come before its Close. Together with the mutual partners this rules out two
      // Opens or two Closes that point at each other.
      EXPECT_EQ(t.kind == TokenKind::Open, t.partner > i);
    }
    if (t.kind == TokenKind::Ident || t.kind == TokenKind::Literal) {
      EXPECT_FALSE(t.text.empty());
    }
  }
}

TEST(Exchange, DecodeSurvivesTruncationsAndNoise) {
  const utf::List<uint8_t> good = encode(sample()).bytes;
  // Each proper prefix must fail: the header announces 21 records, so a cut anywhere leaves the
  // header, a record or the count incomplete.
  for (size_t len = 0; len < good.size(); ++len) {
    SCOPED_TRACE("truncated to " + std::to_string(len));
    // A copy of exactly `len` bytes, so a sanitizer catches any read past it.
    const utf::List<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(len));
    EXPECT_FALSE(decode(cut.data(), cut.size(), 0).ok());
  }
  // A fixed seed makes each run try the same inputs, so a failure can be repeated.
  std::mt19937 rng(1234);
  for (int round = 0; round < 2000; ++round) {
    utf::List<uint8_t> bytes = good;
    if (round % 2 == 0) {
      // Random bytes after a valid header.
      bytes.resize(12 + rng() % 64);
      for (size_t k = 12; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(rng());
      // Byte 8 is the lowest byte of the record count. The other three are zero in the sample's
      // header, so this sets a count from 0 to 7, small enough for some random buffers to get past
      // it.
      bytes[8] = static_cast<uint8_t>(rng() % 8);
    } else {
      // A valid buffer with a few bytes changed.
      for (int k = 0; k < 3; ++k) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
    }
    const DecodeResult r = decode(bytes.data(), bytes.size(), 0);
    // Either answer is allowed for random input. What must hold is that an accepted buffer keeps
    // the invariants.
    if (r.ok()) expect_well_formed(r.tokens);
  }
}

TEST(Exchange, DeepNestingNeedsNoRecursion) {
  // Deep enough that a decoder or encoder with one call per nesting level would risk running out
  // of stack.
  constexpr uint32_t kDepth = 100000;
  Bytes b;
  b.header(2 * kDepth + 1);
  // Cycles through the four delimiter codes 0 to 3, so that a Close paired with the wrong Open
  // would also show in the delimiter.
  for (uint32_t i = 0; i < kDepth; ++i) b.open(i % 4, i, i, i);
  b.ident(0, "x");
  for (uint32_t i = 0; i < kDepth; ++i) b.close();
  const DecodeResult r = decode(b.v.data(), b.v.size(), 0);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.tokens[0].partner, 2 * kDepth);
  // The identifier sits at index kDepth, so the innermost Open at kDepth - 1 closes at kDepth + 1.
  EXPECT_EQ(r.tokens[kDepth - 1].partner, kDepth + 1);
  TokenBuffer out = r.tokens;
  // With origins kept, the outermost group would become a single reference. Clearing them makes
  // the encoder walk the whole depth.
  for (Token& t : out.tokens) t.origin = TokenIndex::None;
  EXPECT_EQ(encode(out).bytes, b.v);
}

TEST(Abi, FailuresCarryAMessage) {
  const utf::List<uint8_t> good = Bytes{}.header(0).v;
  const utf::List<uint8_t> bad = Bytes{}.header(1).close().v;
  struct Case {
    std::string_view name;
    uint32_t entry;
    // References to the two lists above, so the table does not copy the buffers and must not
    // outlive them.
    const utf::List<uint8_t>& attr;
    const utf::List<uint8_t>& item;
    std::string_view message;
  };
  const Case cases[] = {
      {.name = "entry",
       .entry = 7,
       .attr = good,
       .item = good,
       .message = "unsafe_target_feature: internal error: unknown entry 7"},
      {.name = "attr",
       .entry = UTF1_ENTRY_TARGET_FEATURE,
       .attr = bad,
       .item = good,
       .message = "unsafe_target_feature: internal error: attribute token buffer: record 0 at "
                  "byte 12: close without an open group"},
      {.name = "item",
       .entry = UTF1_ENTRY_SPECIALIZE,
       .attr = good,
       .item = bad,
       .message = "unsafe_target_feature: internal error: item token buffer: record 0 at byte "
                  "12: close without an open group"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Utf1Output out{};
    // An ASSERT, since the message read below is looked at just for a call that failed as
    // expected.
    ASSERT_EQ(
        utf1_expand(c.entry, c.attr.data(), c.attr.size(), c.item.data(), c.item.size(), &out),
        UTF1_FAILURE);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(out.data), out.len), c.message);
    // The message of a failed call is owned by the caller too and is released with the length it
    // came with, after the comparison has read it.
    utf1_free(out.data, out.len);
  }
  // With no place to put a message the call still has to return the failure code.
  EXPECT_EQ(utf1_expand(0, good.data(), good.size(), good.data(), good.size(), nullptr),
            UTF1_FAILURE);
  // Freeing null with length 0 must do nothing, so a caller can release an output that was never
  // filled.
  utf1_free(nullptr, 0);
}

}  // namespace
}  // namespace utf::exchange
