// The parser's messages: what the syntax layer says when the input is not the syntax it expects.
// Each text is written once; the product's own messages are in messages.h.
#pragma once

#include <string_view>

namespace utf::msg {

inline constexpr std::string_view kEndOfInputPrefix = "unexpected end of input, ";
inline constexpr std::string_view kUnexpectedToken = "unexpected token";
inline constexpr std::string_view kExpectedStringLiteral = "expected string literal";
inline constexpr std::string_view kExpectedParentheses = "expected parentheses";
inline constexpr std::string_view kExpectedItem = "expected an item";
inline constexpr std::string_view kExpectedIdentifier = "expected identifier";
inline constexpr std::string_view kExpectedSemicolon = "expected `;`";
// After a function's signature, a module's name or an item's header.
inline constexpr std::string_view kExpectedBodyOrSemicolon = "expected `{` or `;`";
inline constexpr std::string_view kExpectedImplBody = "expected `{`";
inline constexpr std::string_view kExpectedGenericsEnd = "expected `>`";
inline constexpr std::string_view kExpectedType = "expected a type";

}  // namespace utf::msg
