// String literal tests: values after escape processing, and the escapes the language rejects,
// which must give no value rather than text that is not UTF-8.
#include "syntax/literal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "std_text.h"
#include "syntax/lexer.h"

namespace utf::syntax {
namespace {

struct ValueCase {
  std::string_view text;
  std::optional<std::string> expect;
};

// The value of `text`, or nothing. The text it is read into holds an earlier value, which must
// not show through: callers reuse one text for several literals.
std::optional<std::string> value_of(std::string_view text) {
  Text value("stale");
  const bool ok = string_value(str(text), value);
  EXPECT_TRUE(ok || value.empty()) << "left behind: " << sv(value);
  if (!ok) return std::nullopt;
  return std::string(sv(value));
}

TEST(Literal, StringValuesAfterEscapes) {
  const ValueCase cases[] = {
      {.text = R"("sse2,avx")", .expect = "sse2,avx"},
      {.text = R"("a\x41\n\t\\\"\0")", .expect = std::string("aA\n\t\\\"\0", 7)},
      {.text = R"("\x7f")", .expect = "\x7f"},
      {.text = R"("\u{e9}\u{1_F600}\u{10FFFF}")",
       .expect = "\xC3\xA9\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
      {.text = "\"a\\\n   b\"", .expect = "ab"},
      {.text = R"(r#"\x80"#)", .expect = R"(\x80)"},
      {.text = R"("x"suffix)", .expect = "x"},
      // Escapes the compiler rejects: no value, and never bytes that are not UTF-8.
      {.text = R"("sse2,\x80")", .expect = std::nullopt},
      {.text = R"("\xff")", .expect = std::nullopt},
      {.text = R"("\u{D800}")", .expect = std::nullopt},
      {.text = R"("\u{DFFF}")", .expect = std::nullopt},
      {.text = R"("\u{110000}")", .expect = std::nullopt},
      {.text = R"("\u{}")", .expect = std::nullopt},
      {.text = R"("\u{_1}")", .expect = std::nullopt},
      {.text = R"("\u{0000041}")", .expect = std::nullopt},
      {.text = R"("\u{FFFFFFFFF41}")", .expect = std::nullopt},
      {.text = R"("\q")", .expect = std::nullopt},
      {.text = R"(b"x")", .expect = std::nullopt},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(value_of(c.text), c.expect);
  }
}

struct EscapeCase {
  std::string_view content;  // starts with the escape's backslash
  Quoted kind = Quoted::Str;
  LiteralFault fault = LiteralFault::None;
  uint32_t value = 0;
  size_t end = 0;  // where the escape ends; checked only when it is accepted
};

TEST(Literal, EscapesReadAsTheCompilerReadsThem) {
  using F = LiteralFault;
  const EscapeCase cases[] = {
      {.content = R"(\n)", .value = '\n', .end = 2},
      {.content = R"(\0)", .value = 0, .end = 2},
      {.content = R"(\x41z)", .value = 0x41, .end = 4},
      {.content = R"(\x80)", .fault = F::HexOutOfRange},
      {.content = R"(\x80)", .kind = Quoted::Char, .fault = F::HexOutOfRange},
      {.content = R"(\x80)", .kind = Quoted::ByteStr, .value = 0x80, .end = 4},
      {.content = R"(\xff)", .kind = Quoted::CStr, .value = 0xFF, .end = 4},
      {.content = R"(\x4)", .fault = F::HexTooShort},
      {.content = R"(\x)", .fault = F::HexTooShort},
      {.content = R"(\xg1)", .fault = F::HexInvalidChar},
      {.content = R"(\q)", .fault = F::UnknownEscape},
      {.content = "\\", .fault = F::UnknownEscape},
      // Unicode escapes: one to six hex digits with `_` after the first, a scalar value.
      {.content = R"(\u{41})", .value = 0x41, .end = 6},
      {.content = R"(\u{1_F600})", .value = 0x1F600, .end = 10},
      {.content = R"(\u{1F_6__00_})", .value = 0x1F600, .end = 13},
      {.content = R"(\u{00_0041})", .value = 0x41, .end = 11},
      {.content = R"(\u{10FFFF})", .value = 0x10FFFF, .end = 10},
      {.content = R"(\u{D7FF}\u{E000})", .value = 0xD7FF, .end = 8},
      {.content = R"(\u{41})", .kind = Quoted::CStr, .value = 0x41, .end = 6},
      {.content = R"(\u{})", .fault = F::UnicodeEmpty},
      {.content = R"(\u{_1})", .fault = F::UnicodeLeadingUnderscore},
      {.content = R"(\u{_})", .fault = F::UnicodeLeadingUnderscore},
      {.content = R"(\u{0000041})", .fault = F::UnicodeOverlong},
      {.content = R"(\u{FFFFFFFFF41})", .fault = F::UnicodeOverlong},
      {.content = R"(\u{110000})", .fault = F::UnicodeInvalidValue},
      {.content = R"(\u{D800})", .fault = F::UnicodeInvalidValue},
      {.content = R"(\u{DFFF})", .fault = F::UnicodeInvalidValue},
      {.content = R"(\u{4g})", .fault = F::UnicodeInvalidChar},
      {.content = R"(\u{-1})", .fault = F::UnicodeInvalidChar},
      {.content = R"(\u{41)", .fault = F::UnicodeUnterminated},
      {.content = R"(\u{)", .fault = F::UnicodeUnterminated},
      {.content = R"(\u41)", .fault = F::UnicodeNoBrace},
      {.content = R"(\u)", .fault = F::UnicodeNoBrace},
      {.content = R"(\u{41})", .kind = Quoted::ByteStr, .fault = F::UnicodeInBytes},
      {.content = R"(\u{41})", .kind = Quoted::Byte, .fault = F::UnicodeInBytes},
      // A line continuation: LF or CR LF, then every space, tab and line break; strings only.
      {.content = "\\\n  \t\n x", .value = kNoChar, .end = 7},
      {.content = "\\\r\n y", .value = kNoChar, .end = 4},
      {.content = "\\\n", .kind = Quoted::ByteStr, .value = kNoChar, .end = 2},
      {.content = "\\\rx", .fault = F::UnknownEscape},
      {.content = "\\\n", .kind = Quoted::Char, .fault = F::UnknownEscape},
      {.content = "\\\n", .kind = Quoted::Byte, .fault = F::UnknownEscape},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.content << " kind " << static_cast<int>(c.kind));
    const Escape e = read_escape(str(c.content), 0, c.kind);
    EXPECT_EQ(e.fault, c.fault);
    if (c.fault == LiteralFault::None) {
      EXPECT_EQ(e.value, c.value);
      EXPECT_EQ(e.end, c.end);
    }
    EXPECT_LE(e.end, c.content.size());
  }
}

// Every string literal text the lexer accepts has a value, and every one it refuses has none: the
// two read escapes by the same rules.
TEST(Literal, LexerAndValueAgreeOnEveryString) {
  const ValueCase cases[] = {
      {.text = R"("\u{1_F600}")", .expect = "\xF0\x9F\x98\x80"},
      {.text = R"("\u{1_}")", .expect = "\x01"},
      {.text = R"("\u{000041}")", .expect = "A"},
      {.text = R"("\u{10FFFF}")", .expect = "\xF4\x8F\xBF\xBF"},
      {.text = "\"a\\\r\n   b\"", .expect = "ab"},
      {.text = "\"a\r\nb\"", .expect = "a\nb"},
      {.text = R"("\u{}")", .expect = std::nullopt},
      {.text = R"("\u{_1}")", .expect = std::nullopt},
      {.text = R"("\u{0000041}")", .expect = std::nullopt},
      {.text = R"("\u{110000}")", .expect = std::nullopt},
      {.text = R"("\u{D800}")", .expect = std::nullopt},
      {.text = R"("\u{12")", .expect = std::nullopt},
      {.text = R"("\u41")", .expect = std::nullopt},
      {.text = R"("\x80")", .expect = std::nullopt},
      {.text = "\"a\\\rb\"", .expect = std::nullopt},
      {.text = "\"a\rb\"", .expect = std::nullopt},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string source(c.text);
    const Lexed lexed = lex(source);
    EXPECT_EQ(!lexed.error.has_value(), c.expect.has_value())
        << (lexed.error ? lexed.error->message : "accepted");
    EXPECT_EQ(value_of(c.text), c.expect);
  }
}

}  // namespace
}  // namespace utf::syntax
