// Run-time dispatch of a specialized module: the `dispatch` argument and the dispatcher module it
// adds beside the copies (forwarding functions, selection, the functions it refuses).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "messages.h"
#include "support.h"

namespace utf::test {
namespace {

std::string in_quotes(Str message) { return "\"" + std::string(sv(message)) + "\""; }
std::string at_end(Str expected) { return in_quotes(concat({msg::kEndOfInputPrefix, expected})); }

TEST(RuntimeDispatch, MalformedDispatchArgumentsGiveOneError) {
  struct Case {
    std::string_view attr;
    std::string expect;
  };
  const std::string last = in_quotes(msg::kDispatchComesLast);
  const Case cases[] = {
      {.attr = "dispatch, \"sse2\"", .expect = last + " @ a1:11"},
      {.attr = "\"sse2\", dispatch \"avx2\"", .expect = last + " @ a1:18"},
      {.attr = "\"sse2\", dispatch, dispatch", .expect = last + " @ a1:19"},
      {.attr = "\"sse2\", dispatch[f]", .expect = last + " @ a1:17"},
      {.attr = "\"sse2\", dispatch()", .expect = at_end(msg::kExpectedIdentifier) + " @ a1:18"},
      {.attr = "\"sse2\", dispatch(f g)", .expect = in_quotes(msg::kExpectedComma) + " @ a1:20"},
      {.attr = "\"sse2\", dispatch(f, \"g\")",
       .expect = in_quotes(msg::kExpectedIdentifier) + " @ a1:21"},
      {.attr = "\"sse2\", dispatch(,)", .expect = in_quotes(msg::kExpectedIdentifier) + " @ a1:18"},
      // Not the keyword: the argument is still a missing string.
      {.attr = "\"sse2\", r#dispatch",
       .expect = in_quotes(msg::kExpectedStringLiteral) + " @ a1:9"},
      {.attr = "\"sse2\", Dispatch", .expect = in_quotes(msg::kExpectedStringLiteral) + " @ a1:9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr);
    Expansion e = expand(Entry::Specialize, c.attr, "mod simd { pub fn f() {} }");
    EXPECT_EQ(e.errors(), c.expect);
    EXPECT_EQ(e.out.size(), 10u) << e.text();
  }
}

}  // namespace
}  // namespace utf::test
