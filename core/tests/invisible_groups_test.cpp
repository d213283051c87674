// Tests of the parentheses that keep an invisible group's grouping at the levels the caller
// rebuilds: the neighbour rule across the kinds of macro fragments, and the groups that travel as
// references, whose contents keep their grouping without help.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "exchange.h"
#include "support.h"
#include "syntax/lexer.h"
#include "syntax/printer.h"
#include "utf_core.h"

namespace utf::exchange {
namespace {

using syntax::Delim;
using syntax::Token;
using syntax::TokenBuffer;
using syntax::TokenIndex;
using syntax::TokenKind;

// Rust source in which `$( ... )` stands for an invisible group, as a macro substitution makes
// one. Token i has origin i. Not copyable: the tokens view `source`.
struct Invisible {
  std::string source;
  syntax::Lexed lexed;
  TokenBuffer tokens;

  explicit Invisible(std::string_view text) : source(text), lexed(syntax::lex(source)) {
    const TokenBuffer& in = lexed.tokens;
    std::vector<bool> invisible(in.size(), false);
    for (uint32_t i = 0; i < in.size(); ++i) {
      if (i + 1 < in.size() && in.is_punct(i, '$') && in.is_open(i + 1, Delim::Paren)) {
        invisible[i + 1] = invisible[in[i + 1].partner] = true;
        // What comes next is a group, which no punct is glued to.
        if (!tokens.tokens.empty() && tokens.tokens.back().kind == TokenKind::Punct) {
          tokens.tokens.back().joint = false;
        }
        continue;
      }
      Token t = in[i];
      if (invisible[i]) t.delim = Delim::None;
      t.origin = TokenIndex(static_cast<uint32_t>(tokens.size()));
      tokens.tokens.push_back(t);
    }
    std::vector<uint32_t> open;
    for (uint32_t i = 0; i < tokens.size(); ++i) {
      Token& t = tokens.tokens[i];
      if (t.kind == TokenKind::Open) open.push_back(i);
      if (t.kind != TokenKind::Close) continue;
      t.partner = open.back();
      tokens.tokens[open.back()].partner = i;
      open.pop_back();
    }
  }
  Invisible(const Invisible&) = delete;
  Invisible& operator=(const Invisible&) = delete;
};

struct Case {
  std::string_view input;   // `$( ... )` marks an invisible group
  std::string_view expect;  // the output, with the created parentheses (a punct before the end
                            // of an invisible group is not glued to what follows it)
};

// Every level rebuilt: every invisible group is looked at.
TEST(InvisibleGroups, ParenthesesWhereANeighbourBindsTighter) {
  const Case cases[] = {
      // expr
      {.input = "const C: i32 = $(1 + 2) * 2;", .expect = "const C: i32 = (1 + 2) * 2;"},
      {.input = "const C: i32 = 2 * $(1 + 2);", .expect = "const C: i32 = 2 * (1 + 2);"},
      {.input = "const C: i32 = $(1 + 2);", .expect = "const C: i32 = 1 + 2;"},
      {.input = "static S: i32 = -$(1 + 2);", .expect = "static S: i32 = -(1 + 2);"},
      {.input = "let v = $(a + b).abs();", .expect = "let v = (a + b).abs();"},
      {.input = "let v = $(x as u8) < 3;", .expect = "let v = (x as u8) < 3;"},
      {.input = "let v = $(a + b) as u64;", .expect = "let v = (a + b) as u64;"},
      {.input = "let v = $(a + b)?;", .expect = "let v = (a + b)?;"},
      {.input = "let v = $(|x| x + 1)(2);", .expect = "let v = (|x| x + 1)(2);"},
      {.input = "let v = $(a + b)[0];", .expect = "let v = (a + b)[0];"},
      {.input = "let v = x == $(a && b);", .expect = "let v = x == (a && b);"},
      {.input = "let v = 1..=$(a + b);", .expect = "let v = 1..=(a + b);"},
      {.input = "let v = x=-$(a + b);", .expect = "let v = x=-(a + b);"},
      {.input = "f($(a + b), c);", .expect = "f(a + b, c);"},
      {.input = "x += $(a + b); y = $(a + b);", .expect = "x += a + b; y = a + b;"},
      {.input = "if $(a == b) { $(x + 1) }", .expect = "if a == b { x + 1 }"},
      {.input = "let v = $(a.b)();", .expect = "let v = (a.b)();"},
      // literal
      {.input = "let v: i32 = $(-1).abs();", .expect = "let v: i32 = (-1).abs();"},
      {.input = "let v = $(-1) * 2;", .expect = "let v = -1 * 2;"},
      {.input = "match x { $(-1)..=$(5) => 0, _ => 1 }",
       .expect = "match x { -1..=5 => 0, _ => 1 }"},
      {.input = "let v = $(1).abs();", .expect = "let v = 1.abs();"},
      // ty
      {.input = "fn f(x: &$(dyn Tr + Send)) {}", .expect = "fn f(x: &(dyn Tr + Send)) {}"},
      {.input = "fn f(x: &'a mut $(dyn Tr + Send)) {}",
       .expect = "fn f(x: &'a mut (dyn Tr + Send)) {}"},
      {.input = "fn f(x: &'a $(dyn Tr)) {}", .expect = "fn f(x: &'a (dyn Tr)) {}"},
      {.input = "fn f(x: *const $(dyn Tr)) {}", .expect = "fn f(x: *const (dyn Tr)) {}"},
      {.input = "fn f(x: Box<$(dyn Tr + Send)>) {}", .expect = "fn f(x: Box<(dyn Tr + Send)>) {}"},
      {.input = "fn f(x: $(&u8), y: &$(Vec<u8>), z: &$([u8])) {}",
       .expect = "fn f(x: &u8, y: &Vec<u8> , z: &[u8]) {}"},
      {.input = "fn f() -> $(impl Tr + Send) {}", .expect = "fn f() -> impl Tr + Send {}"},
      {.input = "type T = $(dyn Tr + Send); impl Tr for $(&'a u8) {}",
       .expect = "type T = dyn Tr + Send; impl Tr for &'a u8 {}"},
      {.input = "let v = <$(dyn Tr) as Q>::f;", .expect = "let v = <(dyn Tr) as Q>::f;"},
      // pat
      {.input = "match x { $(1 | 2) | 3 => 0 }", .expect = "match x { (1 | 2) | 3 => 0 }"},
      {.input = "match x { Some($(1 | 2)) => 0, y @ $(3 | 4) => 1 }",
       .expect = "match x { Some(1 | 2) => 0, y @ (3 | 4) => 1 }"},
      {.input = "let $(mut x) = 1; let &$(mut y) = r;",
       .expect = "let mut x = 1; let &(mut y) = r;"},
      // path
      {.input = "impl $(fmt::Display) for S {}", .expect = "impl fmt::Display for S {}"},
      {.input = "let $(a::B)(x) = $(m::mac)!(); let v = $(a::B::<u8>).f() + $(::c::<T>::d);",
       .expect = "let a::B(x) = m::mac!(); let v = a::B::<u8> .f() + ::c::<T>::d;"},
      {.input = "let v = &$(Vec<Box<dyn Fn() -> u8>>);",
       .expect = "let v = &Vec<Box<dyn Fn() -> u8>> ;"},
      // lifetime, block, item, meta, vis
      {.input = "fn f<$('a)>(x: &$('a) str) -> &$('a) str {}",
       .expect = "fn f<'a>(x: &'a str) -> &'a str {}"},
      {.input = "let v = $({ 1 }) + $(unsafe { 2 });", .expect = "let v = { 1 } + (unsafe { 2 });"},
      {.input = "mod m { $(pub fn f() {}) $(struct S;) }",
       .expect = "mod m { pub fn f() {} struct S; }"},
      {.input = "#[$(inline)] #[cfg_attr($(test), $(allow(x)))] #[doc = $(\"a\")] fn f() {}",
       .expect = "#[inline] #[cfg_attr(test, allow(x))] #[doc = \"a\"] fn f() {}"},
      {.input = "$(pub(crate)) fn f() {} struct S { $(pub) x: u8 }",
       .expect = "pub(crate) fn f() {} struct S { pub x: u8 }"},
      {.input = "struct P($(pub(crate)) (u8, u8), $(pub(super)) &'a u8, $(pub(self)) ::a::B);",
       .expect = "struct P(pub(crate) (u8, u8), pub(super) &'a u8, pub(self) ::a::B);"},
      {.input =
           "{ $(#[inline] fn f() {}) *p = 1; $(const N: u8 = 1;) (a, b) = c; $(impl S {}) -x; }",
       .expect = "{ #[inline] fn f() {} *p = 1; const N: u8 = 1; (a, b) = c; impl S {} -x; }"},
      {.input = "{ $(unsafe fn f() {}) [1]; $(async fn g() {}) &x; $(let y = 1) ; }",
       .expect = "{ unsafe fn f() {} [1]; async fn g() {} &x; let y = 1; }"},
      // expressions and types that start like items
      {.input = "let v = $(async move { 1 }).await + $(const { 2 }) * 3;",
       .expect = "let v = (async move { 1 }).await + (const { 2 }) * 3;"},
      {.input = "fn f(x: &$(impl Tr + Send), y: &$(fn(u8) -> u8)) {}",
       .expect = "fn f(x: &(impl Tr + Send), y: &(fn(u8) -> u8)) {}"},
      // a substitution passed on through a second macro: one pair for both groups
      {.input = "const C: i32 = $($(1 + 2)) * 2;", .expect = "const C: i32 = (1 + 2) * 2;"},
      {.input = "const C: i32 = $($(1 + 2) * 2) * 2;",
       .expect = "const C: i32 = ((1 + 2) * 2) * 2;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Invisible in(c.input);
    ASSERT_FALSE(in.lexed.error.has_value()) << in.lexed.error->message;
    TokenBuffer out;
    out.tokens = in.tokens.tokens;
    for (Token& t : out.tokens) t.origin = TokenIndex::None;
    parenthesize_invisible_groups(out);
    EXPECT_EQ(syntax::print(out), test::normalize(c.expect));
  }
}

TEST(InvisibleGroups, CreatedParenthesesAreLocatedAtTheGroupWithCallSiteResolution) {
  Invisible in("x * $(a + b)");
  TokenBuffer out;
  out.tokens = in.tokens.tokens;
  parenthesize_invisible_groups(out);
  ASSERT_EQ(out.size(), in.tokens.size() + 2);
  const syntax::SpanId group_span = in.tokens[2].group_span;
  for (uint32_t i : {2u, out.size() - 1}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out[i].delim, Delim::Paren);
    EXPECT_EQ(out[i].span, syntax::call_site_at(group_span));
    EXPECT_EQ(out[i].group_span, syntax::call_site_at(group_span));
    EXPECT_EQ(out[i].origin, TokenIndex::None);
  }
  EXPECT_EQ(out[2].partner, out.size() - 1);
  EXPECT_EQ(out[3].partner, out.size() - 2);
  EXPECT_EQ(out[3].origin,
            TokenIndex(2));  // the invisible group itself still travels as a reference
}

// An output whose group partners do not point at each other is a fault of the rewrite: the pass
// leaves it as it is, so that the encoder reports it rather than sending a relinked buffer.
TEST(InvisibleGroups, BrokenPartnersAreLeftForTheEncoder) {
  Invisible in("x * $(a + b) * $(c + d)");
  TokenBuffer out;
  out.tokens = in.tokens.tokens;
  out.tokens[8].partner = 10;  // the second group's Open names its `+`
  parenthesize_invisible_groups(out);
  EXPECT_EQ(out.size(), in.tokens.size());
  const EncodeResult encoded = encode(out);
  EXPECT_FALSE(encoded.ok());
  EXPECT_NE(encoded.error.view().find("a group without its closing partner"), std::string::npos)
      << encoded.error;
}

// A group that travels as a reference is a clone of the input group: the compiler keeps the
// invisible groups inside it, which therefore get no parentheses. A changed group is rebuilt.
TEST(InvisibleGroups, ReferencedGroupsKeepTheirContentsAsTheyAre) {
  struct RefCase {
    std::string_view name;
    bool change_inside;  // a token inside the braces differs from the input
    std::string_view expect;
  };
  const RefCase cases[] = {
      {.name = "unchanged braces",
       .change_inside = false,
       .expect = "mod m { const C: i32 = 1 + 2 * 2; } const D: i32 = (1 + 2) * 2;"},
      {.name = "changed braces",
       .change_inside = true,
       .expect = "mod m { const K: i32 = (1 + 2) * 2; } const D: i32 = (1 + 2) * 2;"},
  };
  for (const RefCase& c : cases) {
    SCOPED_TRACE(c.name);
    Invisible in("mod m { const C: i32 = $(1 + 2) * 2; } const D: i32 = $(1 + 2) * 2;");
    TokenBuffer out;
    out.tokens = in.tokens.tokens;
    if (c.change_inside) out.tokens[4].text = "K";
    // The invisible group after the braces is outside them, referenced or not.
    EXPECT_TRUE(keep_exact_origins(out, TokenBuffer{}, in.tokens));
    parenthesize_invisible_groups(out);
    EXPECT_EQ(syntax::print(out), test::normalize(c.expect));

    // The created pair travels in full around the reference to the invisible group.
    const utf::List<uint8_t> bytes = encode(out).bytes;
    const uint32_t d_group = in.tokens[2].partner + 6;  // after `} const D: i32 =`
    ASSERT_TRUE(in.tokens.is_open(d_group, Delim::None));
    utf::List<uint8_t> expect_tail;
    const syntax::SpanId at = syntax::call_site_at(in.tokens[d_group].group_span);
    expect_tail.push_back(UTF1_TAG_OPEN);
    expect_tail.push_back(UTF1_DELIM_PAREN);
    for (int k = 0; k < 3; ++k) {
      for (int shift = 0; shift < 32; shift += 8)
        expect_tail.push_back(static_cast<uint8_t>(at.id >> shift));
    }
    expect_tail.push_back(UTF1_TAG_REF);
    for (int shift = 0; shift < 32; shift += 8)
      expect_tail.push_back(static_cast<uint8_t>(d_group >> shift));
    expect_tail.push_back(UTF1_TAG_CLOSE);
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), expect_tail.begin(), expect_tail.end()),
              bytes.end());
  }
}

// keep_exact_origins tells whether the pass has anything to look at: an invisible group outside
// the groups that travel as references, itself referenced or not.
TEST(InvisibleGroups, KeepingOriginsTellsWhetherAnInvisibleGroupShows) {
  struct ShowCase {
    std::string_view input;
    bool change_inside;  // the first token inside the braces differs from the input
    bool shows;
  };
  const ShowCase cases[] = {
      {.input = "mod m { const C: i32 = $(1 + 2) * 2; }", .change_inside = false, .shows = false},
      {.input = "mod m { const C: i32 = $(1 + 2) * 2; }", .change_inside = true, .shows = true},
      {.input = "const D: i32 = $(1 + 2) * 2;", .change_inside = false, .shows = true},
      {.input = "mod m { const C: i32 = 1; }", .change_inside = true, .shows = false},
  };
  for (const ShowCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.input << (c.change_inside ? " (changed)" : ""));
    Invisible in(c.input);
    TokenBuffer out;
    out.tokens = in.tokens.tokens;
    if (c.change_inside) out.tokens[3].text = "static";
    EXPECT_EQ(keep_exact_origins(out, TokenBuffer{}, in.tokens), c.shows);
  }
}

}  // namespace
}  // namespace utf::exchange
