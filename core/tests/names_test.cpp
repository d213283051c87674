// The interner of generated texts: one copy of each text, and views that outlive every growth and
// the hand-over to the output buffer.
#include "rewrite/names.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "std_text.h"

namespace utf::rewrite {
namespace {

TEST(Names, EachTextIsStoredOnceAndOutlivesGrowthAndHandOver) {
  Names names;
  // Enough texts to grow the index several times and fill many chunks, one longer than a chunk,
  // and the empty text.
  std::vector<std::string> texts{"", std::string(10000, 'x')};
  for (int i = 0; i < 5000; ++i) texts.push_back("text_" + std::to_string(i));
  std::vector<Str> views;
  for (const std::string& t : texts) views.push_back(names.intern(str(t)));
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i].substr(0, 12));
    EXPECT_EQ(sv(views[i]), texts[i]);
    EXPECT_EQ(names.intern(str(texts[i])).data(), views[i].data());
  }
  syntax::TokenBuffer out;
  names.hand_over(out);
  names = Names();
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(sv(views[i]), texts[i]);
}

TEST(Names, GeneratedNamesFollowTheInputNames) {
  Names names;
  EXPECT_EQ(names.inner_function("r#match"), "_impl_match");
  EXPECT_EQ(names.local_trait("add"), "__Impl_add__");
  EXPECT_EQ(names.wildcard_argument(12), "__arg_12__");
  EXPECT_EQ(names.elided_lifetime(0), "__elided_0");
  EXPECT_EQ(names.string_literal("say \"no\""), R"("say \"no\"")");
  // The same name asked for twice is the same text.
  EXPECT_EQ(names.inner_function("f").data(), names.inner_function("f").data());
}

}  // namespace
}  // namespace utf::rewrite
