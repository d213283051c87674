#include "syntax/literal.h"

#include <cstdint>

namespace utf::syntax {
namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

uint32_t hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
  return static_cast<uint32_t>(c - 'A' + 10);
}

void append_utf8(std::string& out, uint32_t cp) {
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

// Unescapes the body of a plain string literal (between the quotes).
std::optional<std::string> unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c != '\\') {
      if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;  // CRLF reads as LF
      out += c;
      continue;
    }
    if (++i >= s.size()) return std::nullopt;
    switch (s[i]) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '\\': out += '\\'; break;
      case '0': out += '\0'; break;
      case '\'': out += '\''; break;
      case '"': out += '"'; break;
      case 'x': {
        // A string holds characters: `\x` names an ASCII one, 0x00 to 0x7F.
        if (i + 2 >= s.size() || !is_hex(s[i + 1]) || !is_hex(s[i + 2])) return std::nullopt;
        uint32_t value = hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]);
        if (value > 0x7F) return std::nullopt;
        out += static_cast<char>(value);
        i += 2;
        break;
      }
      case 'u': {
        // One to six hex digits (`_` between them) naming a Unicode scalar value: no surrogate.
        if (i + 1 >= s.size() || s[i + 1] != '{') return std::nullopt;
        uint32_t cp = 0;
        int digits = 0;
        size_t j = i + 2;
        for (; j < s.size() && s[j] != '}'; ++j) {
          if (s[j] == '_' && digits > 0) continue;
          if (!is_hex(s[j]) || ++digits > 6) return std::nullopt;
          cp = cp * 16 + hex_value(s[j]);
        }
        if (j >= s.size() || digits == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
          return std::nullopt;
        }
        append_utf8(out, cp);
        i = j;
        break;
      }
      case '\n':
      case '\r':
        // A line continuation skips the line break and the whitespace that follows it.
        while (i + 1 < s.size() &&
               (s[i + 1] == ' ' || s[i + 1] == '\t' || s[i + 1] == '\n' || s[i + 1] == '\r')) {
          ++i;
        }
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

}  // namespace

bool is_string_literal(std::string_view text) {
  if (text.empty()) return false;
  if (text[0] == '"') return true;
  return text.size() >= 2 && text[0] == 'r' && (text[1] == '"' || text[1] == '#');
}

std::optional<std::string> string_value(std::string_view text) {
  if (!is_string_literal(text)) return std::nullopt;
  if (text[0] == 'r') {
    size_t hashes = 1;
    while (hashes < text.size() && text[hashes] == '#') ++hashes;
    hashes -= 1;
    size_t open = 1 + hashes;
    if (open >= text.size() || text[open] != '"') return std::nullopt;
    // The last quote closes the literal (a suffix holds none); the `#`s must follow it.
    size_t close = text.rfind('"');
    if (close <= open || text.substr(close + 1, hashes) != std::string(hashes, '#')) {
      return std::nullopt;
    }
    return std::string(text.substr(open + 1, close - open - 1));
  }
  size_t close = text.rfind('"');
  if (close == 0) return std::nullopt;
  return unescape(text.substr(1, close - 1));
}

std::string quote_string(std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : value) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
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

bool is_identifier_text(std::string_view text) {
  if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
  for (unsigned char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c >= 0x80;
    if (!ok) return false;
  }
  return true;
}

}  // namespace utf::syntax
