// Lexer tests: source text against a compact rendering of the tokens it lexes to.
//
// Rendering: an identifier is its text, a literal `L:text`, a punct `P:c` (alone) or `J:c` (joint),
// a group its delimiters `( ... )`. With spans, every token is followed by `@line:col`.
#include "syntax/lexer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "std_text.h"
#include "syntax/printer.h"

namespace utf::syntax {
namespace {

// Feeds source text to `lex` and checks the tokens, positions and errors that come back. `render`
// turns a result into one line of text to compare with the tables, and `broken_invariant` checks
// what that text cannot show, such as partner links and span numbering. The latter also runs on
// failed results, because `lex` returns the tokens it has along with the error. Later tests print
// the tokens, lex the text again and compare the two buffers, for one large snippet and for random
// input, while others try deep nesting and megabyte inputs.
std::string render(const Lexed& lexed, bool with_spans = false) {
  std::string out;
  for (const Token& t : lexed.tokens.tokens) {
    if (!out.empty()) out += ' ';
    switch (t.kind) {
      case TokenKind::Ident:
        out += sv(t.text);
        break;
      case TokenKind::Literal:
        out += "L:" + std::string(sv(t.text));
        break;
      case TokenKind::Punct:
        out += std::string(t.joint ? "J:" : "P:") + t.ch;
        break;
      case TokenKind::Open:
        // The string is indexed by the numeric value of `Delim`, so the enum's order matters here
        // and for the closing side: parenthesis is 0, brace 1, bracket 2. A bare `<` cannot be
        // mistaken for punctuation, which is rendered with a `P:` or `J:` prefix.
        out += "({[<"[static_cast<int>(t.delim)];
        break;
      case TokenKind::Close:
        out += ")}]>"[static_cast<int>(t.delim)];
        break;
    }
    if (with_spans) {
      const LineCol at = lexed.at(t.span);
      out += "@" + std::to_string(at.line) + ":" + std::to_string(at.column);
    }
  }
  return out;
}

// The structural promises of `lex`; empty when all hold, else the first broken one.
std::string broken_invariant(const Lexed& lexed, uint32_t first_origin) {
  const auto& toks = lexed.tokens.tokens;
  // Span id 0 is kept for the call site and its entry is a default `LineCol`, so the spans of
  // lexed tokens start at 1.
  if (lexed.spans.empty() || !(lexed.spans[0] == LineCol{})) return "spans[0] is not the call site";
  std::vector<uint32_t> open;
  // The highest span id met so far; 0 stands for the call site before any token is read.
  uint32_t last_span = 0;
  for (uint32_t i = 0; i < toks.size(); ++i) {
    const Token& t = toks[i];
    const std::string at = "token " + std::to_string(i) + ": ";
    if (t.origin != syntax::TokenIndex(first_origin + i)) return at + "origin";
    // A token may reuse an id already seen, as the tokens made from one doc comment do, or take
    // the next new one, but may not skip any. Ids 1, 1, 2 pass; 1, 3 fails at the second token,
    // since 3 is greater than 1 + 1.
    if (t.span.id > last_span + 1) return at + "span ids are not handed out in order";
    if (t.span.id == last_span + 1) last_span = t.span.id;
    if (t.span == SpanId::CallSite) return at + "call-site span";
    if ((t.kind == TokenKind::Ident || t.kind == TokenKind::Literal) && t.text.empty()) {
      return at + "empty text";
    }
    if (t.kind == TokenKind::Open) {
      // Source text cannot spell an invisible group, so `Delim::None` counts as broken here. An
      // opening token is its own group's span.
      if (t.group_span != t.span || t.delim == Delim::None) return at + "open delimiter";
      open.push_back(i);
    } else if (t.kind == TokenKind::Close) {
      // The stack holds the indices of groups still open, so a close must name the innermost one
      // as its partner.
      if (open.empty() || open.back() != t.partner) return at + "close partner";
      const Token& o = toks[t.partner];
      // The link must hold in both directions, and a closing token keeps its own position in
      // `span` while `group_span` leads back to the opening one.
      if (o.partner != i || o.delim != t.delim || t.group_span != o.span) return at + "pairing";
      open.pop_back();
    }
  }
  if (!open.empty()) return "unclosed group in the output";
  // The table must end at the last id used by a token: `a b` uses ids 1 and 2, so it has three
  // entries with the call site. An error adds none, because it carries its own `LineCol`.
  if (lexed.spans.size() != static_cast<size_t>(last_span) + 1) return "unused span ids";
  return "";
}

struct Case {
  std::string_view input;
  std::string_view expect;
};

TEST(Lexer, TokensAsAProcMacroSeesThem) {
  // A punct is joint only when more punctuation follows at once: a comment between two `+` breaks
  // the pair, and in `+/// d` the `+` stays alone although the doc comment turns into a `#`. The
  // quote of a lifetime is joint to its name, yet the `&` in `&'a` is alone. A dot after a number
  // joins it if a digit follows or nothing claims the dot, so `2.` is one literal, while `1..2`
  // and `1.foo()` leave the `1` by itself. `x.0.1` gives `0.1` as one literal.
  const Case cases[] = {
      // Punctuation and joint flags.
      {.input = "a::b->c", .expect = "a J:: P:: b J:- P:> c"},
      {.input = "x += 1; y=>z", .expect = "x J:+ P:= L:1 P:; y J:= P:> z"},
      {.input = "#![allow(x)] $v:ident", .expect = "J:# P:! [ allow ( x ) ] P:$ v P:: ident"},
      {.input = "a..=b ... ?~@^%|",
       .expect = "a J:. J:. P:= b J:. J:. P:. J:? J:~ J:@ J:^ J:% P:|"},
      {.input = "+/* c */+ +//x\n+", .expect = "P:+ P:+ P:+ P:+"},
      {.input = "a+/// d\n", .expect = "a P:+ P:# [ doc P:= L:\" d\" ]"},
      {.input = "&'a <'b> x.0", .expect = "P:& J:' a P:< J:' b P:> x P:. L:0"},
      {.input = "fn main() {}", .expect = "fn main ( ) { }"},
      // Comments nest; only `///`, `//!`, `/**` and `/*!` are doc comments.
      {.input = "a /* b /* c */ d */ e", .expect = "a e"},
      {.input = "/**/a/***/b/*/ */c//// d\n/*** e */f", .expect = "a b c f"},
      {.input = R"(/// Hi "x")", .expect = R"(P:# [ doc P:= L:" Hi \"x\"" ])"},
      {.input = "//! inner\n", .expect = R"(P:# P:! [ doc P:= L:" inner" ])"},
      {.input = "///\n", .expect = R"(P:# [ doc P:= L:"" ])"},
      {.input = "/// don't \\ \t\x01\n", .expect = R"(P:# [ doc P:= L:" don\'t \\ \t\u{1}" ])"},
      {.input = "///x\r\n", .expect = R"(P:# [ doc P:= L:"x" ])"},
      {.input = "/** block /* n */ */", .expect = R"(P:# [ doc P:= L:" block /* n */ " ])"},
      {.input = "/*! a\n * b\n */", .expect = R"(P:# P:! [ doc P:= L:" a\n * b\n " ])"},
      {.input = "/*!*/", .expect = R"(P:# P:! [ doc P:= L:"" ])"},
      // Identifiers; keywords are identifiers.
      {.input = "_ _a a1_2 r#fn r#match true self", .expect = "_ _a a1_2 r#fn r#match true self"},
      {.input = "café 名前 x", .expect = "café 名前 x"},
      // Lifetimes and labels against character literals.
      {.input = "'a 'static '_ 'r#a 'a: loop",
       .expect = "J:' a J:' static J:' _ J:' r#a J:' a P:: loop"},
      {.input = R"('x' '\n' '\'' '"' '\u{1F600}' 'é' '\x7f')",
       .expect = R"(L:'x' L:'\n' L:'\'' L:'"' L:'\u{1F600}' L:'é' L:'\x7f')"},
      {.input = R"(b'x' b'\\' b'\xff' 'a'suf)", .expect = R"(L:b'x' L:b'\\' L:b'\xff' L:'a'suf)"},
      // Strings.
      {.input = R"("a\"b" "\\" "" "a"suffix)", .expect = R"(L:"a\"b" L:"\\" L:"" L:"a"suffix)"},
      {.input = "\"line\\\n   cont\" x", .expect = "L:\"line\\\n   cont\" x"},
      {.input = "\"two\nlines\"", .expect = "L:\"two\nlines\""},
      {.input = R"(r"a\b" r#"a"b"# r##"x"#y"## r#""#)",
       .expect = R"(L:r"a\b" L:r#"a"b"# L:r##"x"#y"## L:r#""#)"},
      {.input = R"(b"ab\x80" br"x" br#"y"# c"z" cr"w" cr#"v"#)",
       .expect = R"(L:b"ab\x80" L:br"x" L:br#"y"# L:c"z" L:cr"w" L:cr#"v"#)"},
      {.input = R"(b r c br cr bx)", .expect = "b r c br cr bx"},
      // Numbers: text kept as written, suffixes included; `.` joins only a following digit.
      {.input = "1 1u8 1_000 0xffu32 0x1f32 0o17 0b1010_1010 1_u8",
       .expect = "L:1 L:1u8 L:1_000 L:0xffu32 L:0x1f32 L:0o17 L:0b1010_1010 L:1_u8"},
      {.input = "1.0 1.0f32 1e10 1.5E-3 1e+5 2. 0.5e1_0",
       .expect = "L:1.0 L:1.0f32 L:1e10 L:1.5E-3 L:1e+5 L:2. L:0.5e1_0"},
      {.input = "1..2 1..=2", .expect = "L:1 J:. P:. L:2 L:1 J:. J:. P:= L:2"},
      {.input = "1.foo() 1.e3 1.0.1", .expect = "L:1 P:. foo ( ) L:1 P:. e3 L:1.0 P:. L:1"},
      {.input = "x.0.1 t.0 .5", .expect = "x P:. L:0.1 t P:. L:0 P:. L:5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Lexed lexed = lex(c.input);
    // Stops the test here on an error, as the comparisons below assume complete output. The
    // message is read only when the assertion fails, which is when `error` holds a value.
    ASSERT_FALSE(lexed.error.has_value()) << lexed.error->message;
    EXPECT_EQ(render(lexed), c.expect);
    EXPECT_EQ(broken_invariant(lexed, 0), "");
  }
}

TEST(Lexer, SpansAreStartPositions) {
  // Columns count characters, not bytes: in `é "é" x` the string starts at column 3 and `x` at 7,
  // although each `é` takes two bytes. A leading byte order mark takes no column, so `fn` after
  // two spaces is at 1:3. The tokens made from a doc comment share the position where the comment
  // starts.
  const Case cases[] = {
      {.input = "fn f() {\n  x\n}", .expect = "fn@1:1 f@1:4 (@1:5 )@1:6 {@1:8 x@2:3 }@3:1"},
      {.input = "x\n  /// d\ny",
       .expect = R"(x@1:1 P:#@2:3 [@2:3 doc@2:3 P:=@2:3 L:" d"@2:3 ]@2:3 y@3:1)"},
      {.input = "/*! a */ z",
       .expect = R"(P:#@1:1 P:!@1:1 [@1:1 doc@1:1 P:=@1:1 L:" a "@1:1 ]@1:1 z@1:10)"},
      {.input = "'ab: 'r#c", .expect = "J:'@1:1 ab@1:2 P::@1:4 J:'@1:6 r#c@1:7"},
      {.input = "é \"é\" x", .expect = "é@1:1 L:\"é\"@1:3 x@1:7"},
      {.input = "\"a\nbc\" d /* \n */ e", .expect = "L:\"a\nbc\"@1:1 d@2:5 e@3:5"},
      {.input = "\xEF\xBB\xBF  fn", .expect = "fn@1:3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Lexed lexed = lex(c.input);
    ASSERT_FALSE(lexed.error.has_value()) << lexed.error->message;
    EXPECT_EQ(render(lexed, true), c.expect);
    EXPECT_EQ(broken_invariant(lexed, 0), "");
  }
}

TEST(Lexer, OriginsCountFromFirstOrigin) {
  // Tokens made from a doc comment use up origins too. The text gives four tokens for `a (b)` and
  // six for `#[doc = " c"]`, so the origins run from 100 to 109.
  const Lexed lexed = lex("a (b) /// c\n", 100);
  ASSERT_FALSE(lexed.error.has_value());
  EXPECT_EQ(broken_invariant(lexed, 100), "");
  EXPECT_EQ(lexed.tokens[0].origin, syntax::TokenIndex(100));
  EXPECT_EQ(lexed.tokens[lexed.tokens.size() - 1].origin.index, 100u + lexed.tokens.size() - 1);
}

// Unlike `Case`, a row here also gives the partial output, since an error does not discard the
// tokens before it.
struct ErrorCase {
  std::string_view input;
  std::string_view message;
  LineCol at;
  std::string_view tokens;  // what was lexed before the error, groups closed
  uint32_t first_origin = 0;
};

TEST(Lexer, ErrorsSayWhatAndWhere) {
  const ErrorCase cases[] = {
      {.input = "a \\ b", .message = "unknown start of token: \\", .at = {1, 3}, .tokens = "a"},
      {.input = "f(`x`)", .message = "unknown start of token: `", .at = {1, 3}, .tokens = "f ( )"},
      {.input = std::string_view("a\0", 2),
       .message = "unknown start of token: \\u{0}",
       .at = {1, 2},
       .tokens = "a"},
      {.input = "fn f() {\n (] }",
       .message = "mismatched closing delimiter: `]`",
       .at = {2, 3},
       .tokens = "fn f ( ) { ( ) }"},
      {.input = "a)", .message = "unexpected closing delimiter: `)`", .at = {1, 2}, .tokens = "a"},
      {.input = "{ a\n ( b",
       .message = "unclosed delimiter `(`",
       .at = {2, 2},
       .tokens = "{ a ( b ) }"},
      {.input = "x \"abc", .message = "unterminated string literal", .at = {1, 3}, .tokens = "x"},
      {.input = "x b\"abc\\\"",
       .message = "unterminated string literal",
       .at = {1, 3},
       .tokens = "x"},
      {.input = "[x /* a /* b */",
       .message = "unterminated block comment",
       .at = {1, 4},
       .tokens = "[ x ]"},
      {.input = "r#\"abc\"",
       .message = "unterminated raw string literal",
       .at = {1, 1},
       .tokens = ""},
      {.input = "r##a",
       .message = "found invalid character; only `#` is allowed in raw string delimitation",
       .at = {1, 4},
       .tokens = ""},
      {.input = "'", .message = "unterminated character literal", .at = {1, 1}, .tokens = ""},
      {.input = "b'ab", .message = "unterminated byte literal", .at = {1, 1}, .tokens = ""},
      {.input = "'1a",
       .message = "lifetimes cannot start with a number",
       .at = {1, 1},
       .tokens = ""},
      {.input = "'ab'",
       .message = "character literal may only contain one codepoint",
       .at = {1, 1},
       .tokens = ""},
      {.input = "''", .message = "empty character literal", .at = {1, 1}, .tokens = ""},
      {.input = "'''",
       .message = "character constant must be escaped: `'`",
       .at = {1, 2},
       .tokens = ""},
      {.input = R"(x '\q')",
       .message = "unknown character escape: `q`",
       .at = {1, 4},
       .tokens = "x"},
      {.input = R"("ok\u{110000}")",
       .message = "invalid unicode character escape",
       .at = {1, 4},
       .tokens = ""},
      {.input = R"("\u{1234567}")",
       .message = "overlong unicode escape",
       .at = {1, 2},
       .tokens = ""},
      {.input = R"("\u{12")", .message = "unterminated unicode escape", .at = {1, 2}, .tokens = ""},
      {.input = R"("\x80")", .message = "out of range hex escape", .at = {1, 2}, .tokens = ""},
      {.input = R"(x "\u41")",
       .message = "incorrect unicode escape sequence",
       .at = {1, 4},
       .tokens = "x"},
      {.input = R"("\u{}")", .message = "empty unicode escape", .at = {1, 2}, .tokens = ""},
      {.input = R"("\u{_1}")",
       .message = "invalid start of unicode escape",
       .at = {1, 2},
       .tokens = ""},
      {.input = R"("\u{4g}")",
       .message = "invalid character in unicode escape",
       .at = {1, 2},
       .tokens = ""},
      {.input = R"('\xg1')",
       .message = "invalid character in numeric character escape",
       .at = {1, 2},
       .tokens = ""},
      {.input = "\"a\rb\"",
       .message = "bare CR not allowed in string, use \\r instead",
       .at = {1, 3},
       .tokens = ""},
      {.input = "\"a\\\rb\"",
       .message = "unknown character escape: `\\u{d}`",
       .at = {1, 3},
       .tokens = ""},
      {.input = R"(c"\u{0}")",
       .message = "null characters in C string literals are not supported",
       .at = {1, 3},
       .tokens = ""},
      {.input = R"("\x4")",
       .message = "numeric character escape is too short",
       .at = {1, 2},
       .tokens = ""},
      {.input = R"(b"\u{41}")",
       .message = "unicode escape in byte string",
       .at = {1, 3},
       .tokens = ""},
      {.input = "b\"é\"",
       .message = "non-ASCII character in byte string literal",
       .at = {1, 3},
       .tokens = ""},
      {.input = R"(c"a\0")",
       .message = "null characters in C string literals are not supported",
       .at = {1, 4},
       .tokens = ""},
      {.input = "0x", .message = "no valid digits found for number", .at = {1, 1}, .tokens = ""},
      {.input = "1e",
       .message = "expected at least one digit in exponent",
       .at = {1, 1},
       .tokens = ""},
      {.input = "0b102",
       .message = "invalid digit for a base 2 literal",
       .at = {1, 5},
       .tokens = ""},
      {.input = "0x1.5",
       .message = "hexadecimal float literal is not supported",
       .at = {1, 1},
       .tokens = ""},
      {.input = "foo\"x\"", .message = "prefix `foo` is unknown", .at = {1, 1}, .tokens = ""},
      {.input = "a k#b", .message = "prefix `k` is unknown", .at = {1, 3}, .tokens = "a"},
      {.input = "r#self",
       .message = "`self` cannot be a raw identifier",
       .at = {1, 1},
       .tokens = ""},
      {.input = "/// a\rb",
       .message = "bare CR not allowed in doc comment",
       .at = {1, 6},
       .tokens = ""},
      {.input = "a b c d",
       .message = "too many tokens",
       .at = {1, 7},
       .tokens = "a b c",
       .first_origin = UINT32_MAX - 3},
      {.input = "(a)",
       .message = "too many tokens",
       .at = {1, 2},
       .tokens = "( )",
       .first_origin = UINT32_MAX - 2},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.input);
    // The two rows with a high `first_origin` run out of token indices. Starting at `UINT32_MAX -
    // 3`, `a b c` take the indices up to `UINT32_MAX - 1` and `d` is refused. For `(a)` from
    // `UINT32_MAX - 2`, the `(` takes the first index and the last one is held back for its `)`,
    // so `a` is refused although an index is still free.
    const Lexed lexed = lex(c.input, c.first_origin);
    ASSERT_TRUE(lexed.error.has_value()) << render(lexed);
    EXPECT_EQ(lexed.error->message, c.message);
    EXPECT_EQ(lexed.error->at, c.at) << lexed.error->at.line << ":" << lexed.error->at.column;
    // Groups open at the error are closed in the output: `{ a ( b` comes back as `{ a ( b ) }`. A
    // wrong closing delimiter is dropped, and nothing after it is read.
    EXPECT_EQ(render(lexed), c.tokens);
    EXPECT_EQ(broken_invariant(lexed, c.first_origin), "");
  }
}

// Same tokens apart from spans and origins.
std::string token_difference(const TokenBuffer& a, const TokenBuffer& b) {
  // Must come first, because the loop indexes `b` with positions taken from `a`.
  if (a.size() != b.size())
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  for (uint32_t i = 0; i < a.size(); ++i) {
    const Token& x = a[i];
    const Token& y = b[i];
    // `partner` can be compared directly because it is an index within its own buffer and does not
    // depend on the first origin. `joint` is compared too, so the printer has to keep apart what
    // was apart and together what was together.
    if (x.kind != y.kind || x.delim != y.delim || x.ch != y.ch || x.joint != y.joint ||
        x.partner != y.partner || x.text != y.text) {
      return "token " + std::to_string(i) + " (" + std::string(sv(x.text)) + x.ch + ")";
    }
  }
  return "";
}

TEST(Lexer, PrintedTokensLexBackTheSame) {
  // The custom `rust` delimiter is needed because the snippet itself contains `"#` and `)"`. It
  // mixes forms that printing could easily spoil: quotes and a backslash in a doc comment, nested
  // `>>`, a label next to byte literals, a raw string, `..=` and macro repetitions.
  const std::string_view snippet = R"rust(
//! Crate docs with "quotes" and a \ backslash.
#![allow(dead_code)]

/// A pair.
#[derive(Clone, Debug)]
pub struct Pair<'a, T: ?Sized + 'a> { first: &'a T, second: Option<Box<T>> }

impl<'a, T, U> From<(T, U)> for Pair<'a, T>
where
    T: Clone + Into<U> + 'static,
    U: Default,
{
    /** Builds one. */
    fn from((a, _b): (T, U)) -> Self {
        let x = 0x1f_u32 as f64 * 1.5e-3 + 2.;
        let s = r#"raw "str""#;
        'outer: for i in 0..=10 { if i % 2 == 0 { continue 'outer; } }
        match b'x' { b'\n' => {}, _ => unreachable!("{}", s) }
        todo!()
    }
}

macro_rules! square {
    ($x:expr) => { $x * $x };
    ($($rest:tt)*) => { ::core::compile_error!(concat!("bad: ", stringify!($($rest)*))) };
}
)rust";
  const Lexed first = lex(snippet);
  ASSERT_FALSE(first.error.has_value()) << first.error->message;
  const std::string printed = print(first.tokens);
  const Lexed second = lex(printed);
  ASSERT_FALSE(second.error.has_value()) << second.error->message << "\n" << printed;
  // Tokens are compared and not text, because doc comments have become `#[doc = ...]` tokens and
  // plain spacing is gone, so the printed form differs from the snippet.
  EXPECT_EQ(token_difference(first.tokens, second.tokens), "") << printed;
  // Printing settles after one pass: lexing the printed text and printing it again gives the same
  // string.
  EXPECT_EQ(print(second.tokens), printed);
}

TEST(Lexer, DeepNestingNeedsNoRecursion) {
  // One call frame per level at this depth could exhaust the stack, so both `lex` and `print` have
  // to track nesting without recursion.
  const size_t depth = 100000;
  const std::string balanced = std::string(depth, '(') + std::string(depth, ')');
  const Lexed ok = lex(balanced);
  ASSERT_FALSE(ok.error.has_value());
  EXPECT_EQ(ok.tokens.size(), 2 * depth);
  EXPECT_EQ(ok.tokens[0].partner, 2 * depth - 1);
  EXPECT_EQ(print(ok.tokens), balanced);

  const Lexed unclosed = lex(std::string(depth, '[') + "x");
  ASSERT_TRUE(unclosed.error.has_value());
  // The innermost `[` is blamed, and with one bracket per column it stands at column 100000.
  EXPECT_EQ(unclosed.error->at, (LineCol{1, static_cast<uint32_t>(depth)}));
  // The 100000 opening brackets, the `x` and the 100000 closing ones added at the end make 200001
  // tokens.
  EXPECT_EQ(unclosed.tokens.size(), 2 * depth + 1);
  EXPECT_EQ(broken_invariant(unclosed, 0), "");
}

TEST(Lexer, PathologicalInputsStayLinear) {
  const size_t n = 1 << 20;
  const std::string hashes(255, '#');
  // The raw string opens with 255 hashes, but every quote after that is followed by only 254, so
  // each looks like the end until its last hash is missing. The string is never closed.
  std::string near_misses = "r" + hashes + "\"";
  while (near_misses.size() < n) near_misses += "\"" + hashes.substr(1);
  // The other inputs repeat something that invites rescanning: slashes, quotes, stars in an open
  // comment, nested comment openers, `'a` that may be a lifetime or a character, and backslashes
  // in an open string.
  const std::string inputs[] = {
      near_misses,
      std::string(n, '/'),
      std::string(n, '\''),
      "/*" + std::string(n, '*'),
      [&] {
        std::string s;
        while (s.size() < n) s += "/*";
        return s;
      }(),
      [&] {
        std::string s;
        while (s.size() < n) s += "'a";
        return s;
      }(),
      "\"" + std::string(n, '\\'),
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input.substr(0, 16));
    const Lexed lexed = lex(input);
    // Only the structure is checked, since several of these inputs end in an error. No time is
    // measured; a quadratic scan over a megabyte would show as a test that hardly finishes.
    EXPECT_EQ(broken_invariant(lexed, 0), "");
  }
}

TEST(Lexer, ArbitraryBytesNeverBreakIt) {
  // The seed is fixed, and `%` is applied to the raw output instead of using a standard
  // distribution, whose results may differ between libraries, so a failing round can be repeated
  // anywhere.
  std::mt19937 rng(12345);
  // Fragments that start, end or split tokens, so that random joins often produce half-finished
  // literals, comments and prefixes. The NUL needs its explicit length, or the view would be
  // empty.
  const std::string_view pieces[] = {
      "(",  ")",  "[",  "]",   "{",   "}",   "'",    "\"",   "\\",
      "/",  "*",  "#",  "r",   "b",   "c",   "br",   "r#",   "!",
      ":",  "-",  ">",  ".",   "0",   "1",   "x",    "e",    "_",
      "u{", "}",  "\n", " ",   "\r",  "é",   "\xff", "\x80", std::string_view("\0", 1),
      "//", "/*", "*/", "///", "//!", "/**", "'a",   "'\\",  "1.",
      "0x", "`"};
  for (int round = 0; round < 20000; ++round) {
    std::string input;
    const int len = static_cast<int>(rng() % 24);
    for (int k = 0; k < len; ++k) {
      // Every fourth round uses raw bytes, which are often invalid UTF-8; the others join the
      // pieces, which get further into the lexer. Lengths run from 0 to 23, so empty input occurs
      // too.
      if (round % 4 == 0) {
        input += static_cast<char>(rng() & 0xFF);
      } else {
        input += pieces[rng() % std::size(pieces)];
      }
    }
    SCOPED_TRACE(input);
    const auto origin = static_cast<uint32_t>(round);
    const Lexed lexed = lex(input, origin);
    // Checked before looking at the error, because the structure has to hold for failed input as
    // well. The round number serves as a varying first origin.
    ASSERT_EQ(broken_invariant(lexed, origin), "");
    // The round trip makes sense only for input that was lexed to its end.
    if (lexed.error) continue;
    const std::string printed = print(lexed.tokens);
    const Lexed again = lex(printed);
    // Whatever `print` writes for valid tokens has to be valid source again. The second pass
    // starts at origin 0, which does no harm because the comparison ignores origins.
    ASSERT_FALSE(again.error.has_value()) << again.error->message << " in " << printed;
    ASSERT_EQ(token_difference(lexed.tokens, again.tokens), "") << printed;
  }
}

}  // namespace
}  // namespace utf::syntax
