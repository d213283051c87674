// Literal texts: recognising string literals, interpreting the escapes of quoted literals, reading
// a string literal's value, writing new ones.
//
// The escape rules live here once, for the product (a feature-set literal's value) and for the
// development lexer (which refuses what the compiler refuses): each kind of quoted literal allows
// the escapes the language allows it, and a refused escape or character is named by a
// `LiteralFault` rather than a message, so each caller words it as it needs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/str.h"
#include "base/text.h"

namespace utf::syntax {

// The kinds of quoted literal, which differ in the escapes and characters they accept.
enum class Quoted : uint8_t { Char, Byte, Str, ByteStr, CStr };

// Why a quoted literal's content is refused.
enum class LiteralFault : uint8_t {
  None,
  UnknownEscape,             // `\q`, or a line continuation outside a string
  HexTooShort,               // `\x4` at the end of the content
  HexInvalidChar,            // `\xg0`
  HexOutOfRange,             // `\x80` in a character or string literal
  UnicodeInBytes,            // `\u{..}` in a byte or byte string literal
  UnicodeNoBrace,            // `\u41`
  UnicodeEmpty,              // `\u{}`
  UnicodeLeadingUnderscore,  // `\u{_1}`
  UnicodeUnterminated,       // `\u{41` at the end of the content
  UnicodeInvalidChar,        // `\u{4g}`
  UnicodeOverlong,           // more than six hex digits
  UnicodeInvalidValue,       // a surrogate, or above U+10FFFF
  BareCr,                    // a carriage return not followed by a line feed
  NonAsciiInBytes,           // a byte of 0x80 or above written as itself in a byte string
  NulInCString,              // a NUL character, written or escaped, in a C string
};

// The value of an escape that stands for no character: a line continuation.
inline constexpr uint32_t kNoChar = UINT32_MAX;

// One escape read from a literal's content.
struct Escape {
  LiteralFault fault = LiteralFault::None;
  uint32_t value = 0;  // the character or byte it stands for, or kNoChar
  size_t end = 0;      // offset in the content just past the escape
};

// Reads the escape whose backslash is at `at` in `content` (the text between the quotes of a
// literal of `kind`). Never reads outside `content`.
[[nodiscard]] Escape read_escape(Str content, size_t at, Quoted kind);

// Where and why a literal's content is refused; `fault` is None when it is accepted.
struct ContentCheck {
  LiteralFault fault = LiteralFault::None;
  size_t at = 0;  // offset in the content: the escape's backslash or the refused character
};

// Checks the content of a string, byte string or C string literal of `kind` (not raw), and
// appends its value to `value` unless that is null: characters as UTF-8, bytes as themselves; a
// line break written as CR LF reads as LF. On a fault, `value` holds what came before it.
[[nodiscard]] ContentCheck decode_string_content(Str content, Quoted kind, Text* value);

// True for a plain or raw string literal (`"..."`, `r"..."`, `r#"..."#`), with or without suffix;
// false for byte strings, C strings, characters and numbers.
bool is_string_literal(Str text);

// Sets `value` to the value of a string literal after escape processing, always valid UTF-8 for
// UTF-8 `text`, and returns true; returns false, with `value` empty, when `text` is not one or
// holds an escape the language rejects (`\x80`, `\u{D800}`).
[[nodiscard]] bool string_value(Str text, Text& value);

// A plain string literal text whose value is `value`.
Text quote_string(Str value);

// True when `text` can be an identifier (not raw): `_`, letters, digits, not starting with a digit.
// Bytes of 0x80 and above are taken as identifier characters.
bool is_identifier_text(Str text);

}  // namespace utf::syntax
