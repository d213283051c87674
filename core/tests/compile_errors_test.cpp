// Compile-error recogniser tests: what counts as an error in an output, at the buffer's edges too.
#include "compile_errors.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "std_text.h"
#include "syntax/lexer.h"

namespace utf {
namespace {

struct Case {
  std::string_view source;
  std::string expect;  // message literals and starts, "text@index" joined by " "
};

std::string found(const syntax::TokenBuffer& b) {
  std::string out;
  for (const CompileErrorAt& e : compile_errors(b)) {
    if (!out.empty()) out += ' ';
    out += std::string(sv(e.message->text)) + "@" + std::to_string(e.start);
  }
  return out;
}

TEST(CompileErrors, RecognisesExactlyTheShapeTheCoreWrites) {
  const Case cases[] = {
      {.source = R"(::core::compile_error!{"a"})", .expect = R"("a"@0)"},
      {.source = R"(fn f() {} ::core::compile_error!{"a"} mod m { ::core::compile_error!{"b"} })",
       .expect = R"("a"@6 "b"@19)"},
      // Not the core's shape: no literal, more than the literal, other delimiters, other paths.
      {.source = "::core::compile_error!{}", .expect = ""},
      {.source = R"(::core::compile_error!{"a" "b"})", .expect = ""},
      {.source = R"(::core::compile_error!("a"))", .expect = ""},
      {.source = R"(::std::compile_error!{"a"})", .expect = ""},
      {.source = R"(core::compile_error!{"a"})", .expect = ""},
      {.source = R"(::core::compile_error!{x})", .expect = ""},
      // Cut short at the end of the buffer.
      {.source = "::core::compile_error!", .expect = ""},
      {.source = "x ::core::compile_error", .expect = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const syntax::Lexed lexed = syntax::lex(c.source);
    ASSERT_FALSE(lexed.error.has_value()) << lexed.error->message;
    EXPECT_EQ(found(lexed.tokens), c.expect);
  }
}

TEST(CompileErrors, TellsMadeFromCopied) {
  syntax::Lexed lexed = syntax::lex(R"(::core::compile_error!{"a"})");
  ASSERT_TRUE(compile_error_at(lexed.tokens, 0).has_value());
  EXPECT_FALSE(compile_error_at(lexed.tokens, 0)->made_by_core);
  for (syntax::Token& t : lexed.tokens.tokens) t.origin = syntax::TokenIndex::None;
  EXPECT_TRUE(compile_error_at(lexed.tokens, 0)->made_by_core);
  EXPECT_FALSE(compile_error_at(lexed.tokens, 1).has_value());
}

}  // namespace
}  // namespace utf
