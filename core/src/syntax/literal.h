// String literal texts: recognising them, reading their value, writing new ones.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace utf::syntax {

// True for a plain or raw string literal (`"..."`, `r"..."`, `r#"..."#`), with or without suffix;
// false for byte strings, C strings, characters and numbers.
bool is_string_literal(std::string_view text);

// The value of a string literal after escape processing: always valid UTF-8 for UTF-8 `text`;
// nothing when `text` is not one, or holds an escape the language rejects (`\x80`, `\u{D800}`).
std::optional<std::string> string_value(std::string_view text);

// A plain string literal text whose value is `value`.
std::string quote_string(std::string_view value);

// True when `text` can be an identifier (not raw): `_`, letters, digits, not starting with a digit.
// Bytes of 0x80 and above are taken as identifier characters.
bool is_identifier_text(std::string_view text);

}  // namespace utf::syntax
