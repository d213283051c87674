// String literal tests: values after escape processing, and the escapes the language rejects,
// which must give no value rather than text that is not UTF-8.
#include "syntax/literal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace utf::syntax {
namespace {

struct ValueCase {
  std::string_view text;
  std::optional<std::string> expect;
};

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
    EXPECT_EQ(string_value(c.text), c.expect);
  }
}

}  // namespace
}  // namespace utf::syntax
