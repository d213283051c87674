// The core's text of base/text.h: building texts from pieces and numbers, reading them back.
#include "base/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "std_text.h"

namespace {

using utf::concat;
using utf::Decimal;
using utf::Str;
using utf::str;
using utf::sv;
using utf::Text;

TEST(Text, DecimalDigits) {
  struct Case {
    uint64_t n;
    std::string_view digits;
  };
  const Case cases[] = {
      {.n = 0, .digits = "0"},
      {.n = 7, .digits = "7"},
      {.n = 10, .digits = "10"},
      {.n = 4294967295u, .digits = "4294967295"},
      {.n = UINT64_MAX, .digits = "18446744073709551615"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sv(Decimal(c.n)), c.digits);
    EXPECT_EQ(sv(Decimal(c.n)), std::to_string(c.n));
  }
}

TEST(Text, ConcatJoinsViewsTextsAndNumbers) {
  const Text what("truncated");
  const Text joined = concat({"record ", Decimal(3), " at byte ", Decimal(12), ": ", what});
  EXPECT_EQ(joined, "record 3 at byte 12: truncated");
  EXPECT_EQ(joined.size(), joined.view().size());
  EXPECT_EQ(concat({}), "");
  EXPECT_TRUE(concat({"", ""}).empty());
}

// Piece by piece, with bytes of every value (NUL too) kept as given.
TEST(Text, GrowsPieceByPieceAndKeepsEveryByte) {
  Text text;
  std::string expect;
  for (int i = 0; i < 3000; ++i) {
    const char c = static_cast<char>(i % 256);
    text += c;
    text += Str("\\x", i % 3);
    expect += c;
    expect.append("\\x", i % 3);
  }
  EXPECT_EQ(sv(text), expect);
  EXPECT_FALSE(text == str(expect).substr(1));
  EXPECT_EQ(std::string(text.data(), text.size()), expect);
  text.clear();
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(text, "");
}

// A text appended to itself, whole or in part, while it grows and while it has room.
TEST(Text, AppendsViewsOfItself) {
  Text text("ab");
  std::string expect = "ab";
  for (int i = 0; i < 12; ++i) {
    text += text.view();
    expect += expect;
    text += text.view().substr(1, 3);
    expect += expect.substr(1, 3);
  }
  text.reserve(2 * text.size() + 1);
  text += text;  // with room to spare: nothing moves
  expect += expect;
  EXPECT_EQ(sv(text), expect);
  Text copy(text.view().substr(3));
  EXPECT_EQ(sv(copy), expect.substr(3));
}

// A copy owns its bytes; a moved text leaves an empty one behind.
TEST(Text, CopiesAreIndependent) {
  Text a("feature");
  Text b = a;
  b += "s";
  EXPECT_EQ(a, "feature");
  EXPECT_EQ(b, "features");
  Text c = std::move(b);
  EXPECT_EQ(c, "features");
  EXPECT_TRUE(b.empty());
}

}  // namespace
