// The core's view of base/str.h: every operation gives what the standard view gives for the
// same bytes, at the edges too (empty texts, positions at and past the end, embedded NULs).
#include "base/str.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

#include "std_text.h"
#include "syntax/token.h"

namespace {

using utf::Str;
using utf::str;
using utf::sv;
using utf::syntax::TokenText;

// Texts with repeats, a prefix of another, a NUL byte and bytes above 127.
const std::string_view kTexts[] = {
    "", "a", "::", "a::b::c", "r#fn", "##x#", std::string_view("a\0b", 3), "\xC3\xA9t\xC3\xA9",
};

TEST(Str, SearchesAsTheStandardView) {
  const char chars[] = {'a', ':', '#', 'x', '\0', '\xC3'};
  const std::string_view needles[] = {"", "a", "::", "b::c", "a::b::c::", "#x", "\xA9t"};
  for (std::string_view text : kTexts) {
    SCOPED_TRACE(text);
    const Str s = str(text);
    for (size_t from = 0; from <= text.size() + 1; ++from) {
      for (char c : chars) {
        EXPECT_EQ(s.find(c, from), text.find(c, from)) << int{c} << " from " << from;
        EXPECT_EQ(s.find_first_not_of(c, from), text.find_first_not_of(c, from)) << int{c};
      }
      for (std::string_view n : needles) {
        EXPECT_EQ(s.find(str(n), from), text.find(n, from)) << n << " from " << from;
      }
    }
    for (char c : chars) EXPECT_EQ(s.rfind(c), text.rfind(c)) << int{c};
    EXPECT_EQ(Str::npos, std::string_view::npos);
  }
}

TEST(Str, CutsAndComparesAsTheStandardView) {
  for (std::string_view text : kTexts) {
    SCOPED_TRACE(text);
    const Str s = str(text);
    EXPECT_EQ(s.size(), text.size());
    EXPECT_EQ(s.empty(), text.empty());
    for (size_t pos = 0; pos <= text.size(); ++pos) {
      for (size_t n : {size_t{0}, size_t{1}, size_t{2}, text.size(), Str::npos}) {
        EXPECT_EQ(sv(s.substr(pos, n)), text.substr(pos, n)) << pos << ", " << n;
      }
      Str rest = s;
      rest.remove_prefix(pos);
      EXPECT_EQ(sv(rest), text.substr(pos));
    }
    for (std::string_view other : kTexts) {
      EXPECT_EQ(s == str(other), text == other) << other;
      EXPECT_EQ(s.starts_with(str(other)), text.starts_with(other)) << other;
    }
  }
  // A start past the end is an empty view at the end, not an error.
  EXPECT_TRUE(Str("ab").substr(3).empty());
}

TEST(Str, ViewsLiteralsAtCompileTimeAndPrintsItsBytes) {
  constexpr Str kWord = "inline";
  static_assert(kWord.size() == 6 && kWord[0] == 'i' && kWord == "inline" && kWord != "inlin");
  static_assert(kWord.substr(2, 2) == "li" && kWord.find("ne") == 4 && kWord.starts_with("in"));
  static_assert(Str().empty() && Str() == "" && Str("").data() != nullptr);
  std::ostringstream os;
  os << Str("a\0b", 3) << kWord;
  EXPECT_EQ(os.str(), std::string("a\0binline", 9));
}

// A token's packed text reads as the view of the same bytes.
TEST(Str, TokenTextReadsAsTheView) {
  for (std::string_view text : kTexts) {
    SCOPED_TRACE(text);
    const Str s = str(text);
    const TokenText t = s;
    EXPECT_EQ(t.data(), s.data());
    EXPECT_EQ(t.size(), s.size());
    EXPECT_EQ(t.empty(), s.empty());
    EXPECT_EQ(t.begin(), s.begin());
    EXPECT_EQ(t.end(), s.end());
    for (size_t i = 0; i < text.size(); ++i) EXPECT_EQ(t[i], s[i]);
    for (size_t pos = 0; pos <= text.size() + 1; ++pos) {
      EXPECT_EQ(sv(t.substr(pos, 2)), sv(s.substr(pos, 2)));
      EXPECT_EQ(t.find('#', pos), s.find('#', pos));
      EXPECT_EQ(t.find("::", pos), s.find("::", pos));
      EXPECT_EQ(t.find_first_not_of('a', pos), s.find_first_not_of('a', pos));
    }
    EXPECT_EQ(t.rfind(':'), s.rfind(':'));
    for (std::string_view other : kTexts) {
      EXPECT_EQ(t == str(other), s == str(other)) << other;
      EXPECT_EQ(t == TokenText(str(other)), s == str(other)) << other;
      EXPECT_EQ(t.starts_with(str(other)), s.starts_with(str(other))) << other;
    }
    std::ostringstream os;
    os << t;
    EXPECT_EQ(os.str(), text);
  }
}

#ifdef UTF_CHECKS
// The preconditions are checked in the checking builds.
TEST(StrDeathTest, ChecksIndicesAndPrefixes) {
  Str s = "ab";
  EXPECT_DEATH(static_cast<void>(s[2]), "check failed");
  EXPECT_DEATH(s.remove_prefix(3), "check failed");
}
#endif

}  // namespace
