// Deep and large input: each case gives the rewrite or a clear compile error, with bounded stack
// and in time that grows with the input's size only.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "messages.h"
#include "support.h"

namespace utf::test {
namespace {

constexpr std::string_view kSse2 = "\"sse2\"";

std::string repeat(std::string_view piece, int times) {
  std::string s;
  s.reserve(piece.size() * static_cast<size_t>(times));
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

// `mod m { mod m { ... ITEM ... } }`, `depth` modules deep.
std::string nested_modules(int depth, std::string_view item) {
  return repeat("mod m { ", depth) + std::string(item) + repeat(" }", depth);
}

// The number of compile errors the output holds (made by the core).
size_t error_count(const Expansion& e) {
  std::string errors = e.errors();
  if (errors.empty()) return 0;
  size_t count = 1;
  for (size_t at = errors.find(" | "); at != std::string::npos; at = errors.find(" | ", at + 3))
    ++count;
  return count;
}

TEST(Depth, TenThousandNestedGroupsInABodyAreRewritten) {
  for (std::string_view open_close : {"()", "[]", "{}"}) {
    SCOPED_TRACE(open_close);
    std::string groups =
        repeat(open_close.substr(0, 1), 10000) + repeat(open_close.substr(1), 10000);
    Expansion e = expand(Entry::TargetFeature, kSse2, "fn f() { " + groups + " }");
    EXPECT_EQ(e.errors(), "");
    // The body travels once, inside the inner function.
    EXPECT_NE(e.text().find("unsafe fn _impl_f () {" + normalize(groups) + "}"), std::string::npos);
  }
  // Also in a module, in an impl block and in a signature.
  std::string parens = repeat("(", 10000) + repeat(")", 10000);
  for (const std::string& item :
       {"mod m { fn f() { " + parens + " } }", "impl S { fn f(&self) { " + parens + " } }",
        "fn f(x: [u8; " + parens + "]) {}"}) {
    Expansion e = expand(Entry::TargetFeature, kSse2, item);
    EXPECT_EQ(e.errors(), "") << item.substr(0, 20);
    EXPECT_GT(e.out.size(), 20000u);
  }
}

TEST(Depth, TwoThousandNestedModulesStopAtTheDepthLimit) {
  for (Entry entry : {Entry::TargetFeature, Entry::Specialize}) {
    Expansion e = expand(entry, kSse2, nested_modules(2000, "fn f() {}"));
    // One error, at the first module past the limit, in place of that module; the modules above
    // it are kept.
    ASSERT_EQ(error_count(e), 1u);
    EXPECT_EQ(e.errors(),
              "\"" + std::string(sv(msg::kNestedTooDeeply)) + "\" @ 1:2057");  // module 258
    EXPECT_EQ(e.text().find("mod m"), 0u);
  }
  // Within the limit, the innermost function is rewritten.
  Expansion shallow = expand(Entry::TargetFeature, kSse2, nested_modules(200, "fn f() {}"));
  EXPECT_EQ(shallow.errors(), "");
  EXPECT_NE(shallow.text().find("unsafe fn _impl_f"), std::string::npos);
}

TEST(Depth, AOneMegabyteBodyIsRewritten) {
  std::string body = repeat("let x = a.b(c, [1, 2], { d }) + 0x1f; ", 28000);  // about 1 MB
  ASSERT_GT(body.size(), 1000000u);
  Expansion e = expand(Entry::TargetFeature, kSse2, "pub fn f(a: A) -> u8 { " + body + " 0 }");
  EXPECT_EQ(e.errors(), "");
  EXPECT_GT(e.out.size(), e.item.tokens.size());
  EXPECT_LT(e.out.size(), e.item.tokens.size() + 100);
}

TEST(Depth, AHundredThousandItemModuleIsRewritten) {
  // A function every tenth item, among structs, constants and `use` items; one refusal at the end
  // stands in its own place while the rest is still rewritten.
  std::string items;
  for (int i = 0; i < 100000; ++i) {
    std::string n = std::to_string(i);
    switch (i % 10) {
      case 0:
        items += "fn f" + n + "(x: u8) -> u8 { x } ";
        break;
      case 1:
      case 4:
      case 7:
        items += "struct S" + n + "; ";
        break;
      case 2:
      case 5:
      case 8:
        items += "const C" + n + ": u8 = 1; ";
        break;
      default:
        items += "use a::b" + n + "; ";
        break;
    }
  }
  Expansion e = expand(Entry::TargetFeature, kSse2, "mod m { " + items + "#[bogus] fn g() {} }");
  EXPECT_EQ(e.errors(),
            "\"" +
                std::string(sv(concat({msg::kUnsupportedAttribute, "#[bogus]",
                                       msg::kAttributeInstead, msg::kAttributeOnCaller}))) +
                "\" @ 1:" + std::to_string(items.size() + 9));
  std::string text = e.text();
  EXPECT_NE(text.find("unsafe fn _impl_f99990"), std::string::npos);
  EXPECT_NE(text.find("use a :: b99999 ;"), std::string::npos);
}

}  // namespace
}  // namespace utf::test
