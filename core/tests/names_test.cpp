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
  EXPECT_EQ(names.local_trait("add"), "__ImplAdd__");
  EXPECT_EQ(names.wildcard_argument(12), "__arg_12__");
  EXPECT_EQ(names.elided_lifetime(0), "__elided_0");
  EXPECT_EQ(names.string_literal("say \"no\""), R"("say \"no\"")");
  // The same name asked for twice is the same text.
  EXPECT_EQ(names.inner_function("f").data(), names.inner_function("f").data());
}

// The local trait is named in upper camel case, as the naming lint expects of a trait.
TEST(Names, LocalTraitsAreInUpperCamelCase) {
  Names names;
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"get_mut", "__ImplGetMut__"},
      {"r#type", "__ImplType__"},
      {"f2", "__ImplF2__"},
      {"to_u8_x", "__ImplToU8X__"},
      {"__private", "__ImplPrivate__"},
      {"Größe_ä", "__ImplGrößeä__"},
      {"new", "__ImplNew__"},
  };
  for (const auto& [name, expect] : cases) EXPECT_EQ(sv(names.local_trait(str(name))), expect);
}

// A generated name that equals a name of the function gets the first free numeric suffix; the
// others keep their plain form.
TEST(Names, GeneratedNamesAvoidTheFunctionsNames) {
  Names names;
  names.avoid({"_impl_f", "_impl_f_1", "__ImplF__", "__arg_0__", "__elided_1"});
  EXPECT_EQ(names.inner_function("f"), "_impl_f_2");
  EXPECT_EQ(names.inner_function("g"), "_impl_g");
  EXPECT_EQ(names.local_trait("f"), "__ImplF1__");
  EXPECT_EQ(names.wildcard_argument(0), "__arg_0_1__");
  EXPECT_EQ(names.wildcard_argument(1), "__arg_1__");
  EXPECT_EQ(names.elided_lifetime(0), "__elided_0");
  EXPECT_EQ(names.elided_lifetime(1), "__elided_1_1");
  names.avoid({});
  EXPECT_EQ(names.inner_function("f"), "_impl_f");
  for (std::string_view generated : {"_impl_x", "__ImplX__", "__arg_3__", "__elided_0"}) {
    EXPECT_TRUE(looks_generated(str(generated))) << generated;
  }
  for (std::string_view user : {"impl_x", "_impl", "__m256", "__Imp", "arg_1"}) {
    EXPECT_FALSE(looks_generated(str(user))) << user;
  }
}

}  // namespace
}  // namespace utf::rewrite
