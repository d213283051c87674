// The parser's messages: what the syntax layer says when the input is not the syntax it expects.
// Each text is written once; the product's own messages are in messages.h.
#pragma once

#include "base/str.h"

namespace utf::msg {

inline constexpr Str kEndOfInputPrefix = "unexpected end of input, ";
inline constexpr Str kUnexpectedToken = "unexpected token";
inline constexpr Str kExpectedStringLiteral = "expected string literal";
inline constexpr Str kExpectedParentheses = "expected parentheses";
inline constexpr Str kExpectedItem = "expected an item";
inline constexpr Str kExpectedIdentifier = "expected identifier";
inline constexpr Str kExpectedSemicolon = "expected `;`";
// After a function's signature, a module's name or an item's header.
inline constexpr Str kExpectedBodyOrSemicolon = "expected `{` or `;`";
inline constexpr Str kExpectedImplBody = "expected `{`";
inline constexpr Str kExpectedGenericsEnd = "expected `>`";
inline constexpr Str kExpectedType = "expected a type";

}  // namespace utf::msg
