/*
 * Turns the source text of string literals into their values and writes values back as literals.
 * Escape decoding goes through one dispatcher, read_escape, which hands the longer forms to
 * helpers that fill in an Escape record with a value, a fault and the offset to resume from.
 * decode_string_content walks the content with it and stops at the first fault, while string_value
 * strips quotes and hashes first and sends plain literals through that walk. No state is kept
 * between calls; results travel in the returned records and the caller's Text.
 */
#include "syntax/literal.h"

#include <cstdint>

namespace utf::syntax {
namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Needs a character that is_hex accepted, since whatever is not a digit or lowercase is taken as
// uppercase. For example 'b' gives 11.
uint32_t hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
  return static_cast<uint32_t>(c - 'A' + 10);
}

// Picks one to four bytes by the size of `cp`, six bits per continuation byte: U+20AC becomes E2
// 82 AC. Surrogates and values above U+10FFFF are not checked here; read_unicode_escape refuses
// them earlier.
void append_utf8(Text& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The whitespace a line continuation skips after its line break.
bool is_continuation_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// `\x` and two hex digits; `e.end` is past the `x`.
Escape read_hex_escape(Str s, Escape e, Quoted kind) {
  const size_t i = e.end;
  if (i + 1 >= s.size() || !is_hex(s[i]) || !is_hex(s[i + 1])) {
    // Running out of input is told apart from a wrong character: `\x4` at the end is too short,
    // but `\xg` at the end is an invalid character.
    const bool short_escape = i >= s.size() || (is_hex(s[i]) && i + 1 >= s.size());
    e.fault = short_escape ? LiteralFault::HexTooShort : LiteralFault::HexInvalidChar;
    return e;
  }
  e.value = hex_value(s[i]) * 16 + hex_value(s[i + 1]);
  // Moved before the range check, so an out-of-range escape still reports its full extent; the
  // faults above leave `end` just past the `x`.
  e.end = i + 2;
  // A character or string holds characters: `\x` names an ASCII one there, 0x00 to 0x7F.
  if (e.value > 0x7F && (kind == Quoted::Char || kind == Quoted::Str)) {
    e.fault = LiteralFault::HexOutOfRange;
  }
  return e;
}

// `\u{...}`: one to six hex digits, `_` between and after them, naming a Unicode scalar value (no
// surrogate, at most U+10FFFF); `e.end` is past the `u`.
Escape read_unicode_escape(Str s, Escape e, Quoted kind) {
  if (kind == Quoted::Byte || kind == Quoted::ByteStr) {
    e.fault = LiteralFault::UnicodeInBytes;
    return e;
  }
  size_t j = e.end;
  if (j >= s.size() || s[j] != '{') {
    e.fault = LiteralFault::UnicodeNoBrace;
    return e;
  }
  ++j;
  if (j < s.size() && s[j] == '}') {
    e.fault = LiteralFault::UnicodeEmpty;
    return e;
  }
  if (j < s.size() && s[j] == '_') {
    e.fault = LiteralFault::UnicodeLeadingUnderscore;
    return e;
  }
  uint32_t value = 0;
  int digits = 0;
  for (;; ++j) {
    if (j >= s.size()) {
      e.fault = LiteralFault::UnicodeUnterminated;
      return e;
    }
    const char c = s[j];
    if (c == '}') break;
    if (c == '_') continue;
    if (!is_hex(c)) {
      e.fault = LiteralFault::UnicodeInvalidChar;
      return e;
    }
    // Underscores are not counted but leading zeros are. Six digits reach at most 0xFFFFFF, so
    // `value` cannot overflow before the range check below.
    if (++digits > 6) {
      e.fault = LiteralFault::UnicodeOverlong;
      return e;
    }
    value = value * 16 + hex_value(c);
  }
  e.value = value;
  e.end = j + 1;
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    e.fault = LiteralFault::UnicodeInvalidValue;
  }
  return e;
}

// A backslash at the end of a line: the line break (LF or CR LF) and the whitespace after it are
// skipped, in strings only; `e.end` is past the backslash.
Escape read_line_continuation(Str s, Escape e, Quoted kind) {
  const size_t i = e.end;
  // read_escape comes here only on a LF or CR that lies inside the content, so `s[i]` is readable
  // and a CR counts only with a LF after it.
  const bool line_break = s[i] == '\n' || (i + 1 < s.size() && s[i + 1] == '\n');
  if (!line_break || kind == Quoted::Char || kind == Quoted::Byte) {
    e.fault = LiteralFault::UnknownEscape;
    return e;
  }
  size_t j = i;
  while (j < s.size() && is_continuation_space(s[j])) ++j;
  e.value = kNoChar;
  e.end = j;
  return e;
}

// A byte kind emits the value as one raw byte, so `\xFF` in a byte string gives the single byte
// FF. A line continuation adds nothing.
void append_value(Text& out, uint32_t value, Quoted kind) {
  if (value == kNoChar) return;
  if (kind == Quoted::Byte || kind == Quoted::ByteStr) {
    out += static_cast<char>(value);
  } else {
    append_utf8(out, value);
  }
}

}  // namespace

Escape read_escape(Str content, size_t at, Quoted kind) {
  Escape e;
  e.end = at + 2;
  if (at + 1 >= content.size()) {
    e.fault = LiteralFault::UnknownEscape;
    e.end = content.size();
    return e;
  }
  switch (content[at + 1]) {
    case 'n':
      e.value = '\n';
      break;
    case 'r':
      e.value = '\r';
      break;
    case 't':
      e.value = '\t';
      break;
    case '\\':
      e.value = '\\';
      break;
    case '0':
      e.value = 0;
      break;
    case '\'':
      e.value = '\'';
      break;
    case '"':
      e.value = '"';
      break;
    case 'x':
      return read_hex_escape(content, e, kind);
    case 'u':
      return read_unicode_escape(content, e, kind);
    case '\n':
    case '\r':
      // Steps back to the line break itself, which the continuation reader must examine and then
      // skip.
      e.end = at + 1;
      return read_line_continuation(content, e, kind);
    default:
      e.fault = LiteralFault::UnknownEscape;
      break;
  }
  return e;
}

ContentCheck decode_string_content(Str content, Quoted kind, Text* value) {
  size_t i = 0;
  while (i < content.size()) {
    const char c = content[i];
    if (c == '\\') {
      const Escape e = read_escape(content, i, kind);
      if (e.fault != LiteralFault::None) return {e.fault, i};
      // Catches both `\0` and `\x00`; a line continuation passes because kNoChar is not zero.
      if (kind == Quoted::CStr && e.value == 0) return {LiteralFault::NulInCString, i};
      if (value != nullptr) append_value(*value, e.value, kind);
      i = e.end;
      continue;
    }
    if (c == '\r') {
      if (i + 1 >= content.size() || content[i + 1] != '\n') return {LiteralFault::BareCr, i};
      // Skips only the CR; the next pass appends the LF.
      ++i;  // CR LF reads as LF
      continue;
    }
    if (kind == Quoted::ByteStr && static_cast<unsigned char>(c) >= 0x80) {
      return {LiteralFault::NonAsciiInBytes, i};
    }
    if (kind == Quoted::CStr && c == '\0') return {LiteralFault::NulInCString, i};
    if (value != nullptr) *value += c;
    ++i;
  }
  return {};
}

bool is_string_literal(Str text) {
  if (text.empty()) return false;
  if (text[0] == '"') return true;
  return text.size() >= 2 && text[0] == 'r' && (text[1] == '"' || text[1] == '#');
}

bool string_value(Str text, Text& value) {
  value.clear();
  if (!is_string_literal(text)) return false;
  if (text[0] == 'r') {
    // Starts at 1 to step over the `r`. In `r#"a"#` the scan stops at 2, giving one hash, the
    // opening quote at 2, the closing one at 4 and the value `a`.
    size_t hashes = 1;
    while (hashes < text.size() && text[hashes] == '#') ++hashes;
    hashes -= 1;
    size_t open = 1 + hashes;
    if (open >= text.size() || text[open] != '"') return false;
    // The last quote closes the literal (a suffix holds none); the `#`s must follow it.
    size_t close = text.rfind('"');
    const Str after = text.substr(close + 1);
    // `close <= open` means there is no second quote. The length test is needed because substr
    // shortens silently, so a missing `#` would otherwise pass.
    if (close <= open || after.size() < hashes ||
        after.substr(0, hashes).find_first_not_of('#') != after.npos) {
      return false;
    }
    value += text.substr(open + 1, close - open - 1);
    return true;
  }
  size_t close = text.rfind('"');
  // The only quote is the opening one; going on would make `close - 1` wrap around. An escaped
  // last quote, as in `"a\"`, fails in the decoder instead, which sees a lone backslash at the
  // end.
  if (close == 0) return false;
  if (decode_string_content(text.substr(1, close - 1), Quoted::Str, &value).fault !=
      LiteralFault::None) {
    value.clear();
    return false;
  }
  return true;
}

Text quote_string(Str value) {
  static constexpr char kHex[] = "0123456789abcdef";
  Text out;
  out.reserve(value.size() + 2);
  out += '"';
  // Unsigned, so bytes of 0x80 and above fall through to the copy below instead of comparing as
  // negative and indexing outside kHex.
  for (unsigned char c : value) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // These codes all lie below 0x80, so string_value accepts the `\x` form when reading it
        // back: 0x1B is written `\x1b`.
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

bool is_identifier_text(Str text) {
  if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
  for (unsigned char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c >= 0x80;
    if (!ok) return false;
  }
  return true;
}

}  // namespace utf::syntax
