/*
 * Turns Rust source text into a flat token buffer and a table of line and column positions, in one
 * forward pass that picks a scanner by the next byte. A stack of open groups links each Open with
 * its Close, and doc comments become the tokens of a doc attribute. Scanners check a literal's
 * content before they push its token. The first error ends the pass; groups still open are then
 * closed, so that the buffer is balanced even when an error is returned with it.
 */
#include "syntax/lexer.h"

#include <cstddef>
#include <string>
#include <utility>

#include "std_text.h"
#include "syntax/literal.h"

namespace utf::syntax {
namespace {

// Lies outside the range of a byte, so a NUL in the source is not mistaken for the end, and it
// fails each of the character tests below.
constexpr int kEof = -1;

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Any byte of a multi-byte UTF-8 sequence counts as an identifier character, so non-ASCII
// identifiers lex as one identifier without Unicode tables.
bool is_id_start(int c) {
  // Relies on bytes being widened through `unsigned char`, as `at` does; a negative `char` would
  // fail the last test.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool is_id_continue(int c) { return is_id_start(c) || is_digit(c); }
bool is_whitespace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0x0B || c == 0x0C;
}
// A character that starts a punctuation token; `'` starts a lifetime or a character literal
// instead.
bool is_operator_char(int c) {
  // The range tests come before the cast, so `kEof`, NUL and non-ASCII bytes do not reach
  // `is_punct_char`.
  return c != '\'' && c > 0 && c < 0x80 && is_punct_char(static_cast<char>(c));
}

// Collects the digits lowest first and appends them in reverse: 0x7F gives `7f`. The `do` loop
// writes one digit even for zero, and eight places are enough for 32 bits.
void append_hex(std::string& out, uint32_t v) {
  char digits[8];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[v & 0xF];
    v >>= 4;
  } while (v != 0);
  while (n > 0) out += digits[--n];
}

// A character for a message: itself when printable ASCII, else a `\u{..}` escape.
std::string show_char(int c) {
  std::string out;
  if (c > 0x20 && c < 0x7F) {
    out += static_cast<char>(c);
  } else if (c == ' ') {
    out = "' '";
  } else {
    out = "\\u{";
    append_hex(out, static_cast<uint32_t>(c));
    out += '}';
  }
  return out;
}

// The doc attribute's string literal for comment text `content`: quoted, with quotes,
// backslashes and control characters escaped the way the compiler writes it.
std::string doc_literal(std::string_view content) {
  std::string out;
  out.reserve(content.size() + 2);
  out += '"';
  for (size_t i = 0; i < content.size(); ++i) {
    const auto b = static_cast<unsigned char>(content[i]);
    // `continue` acts on the `for` loop, so the tests after the switch see only bytes that have no
    // short escape.
    switch (b) {
      case '\0':
        out += "\\0";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '"':
        out += "\\\"";
        continue;
      case '\'':
        out += "\\'";
        continue;
      default:
        break;
    }
    if (b < 0x20 || b == 0x7F) {
      out += "\\u{";
      append_hex(out, b);
      out += '}';
    } else if (b == 0xC2 && i + 1 < content.size() &&
               static_cast<unsigned char>(content[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(content[i + 1]) <= 0x9F) {
      out += "\\u{";  // a C1 control character, U+0080..U+009F
      append_hex(out, static_cast<unsigned char>(content[++i]));
      out += '}';
    } else {
      // Bytes of other multi-byte characters pass through one by one, unchanged.
      out += static_cast<char>(b);
    }
  }
  out += '"';
  return out;
}

// The compiler's wording of a refused escape or character; `escaped` is the character after the
// backslash (the backslash itself at the end of the content).
std::string fault_message(LiteralFault fault, int escaped) {
  // There is no default case: `None` leaves the switch and gives an empty message. `escaped`
  // matters for `UnknownEscape` alone, so callers reporting another fault may pass anything.
  switch (fault) {
    case LiteralFault::None:
      break;
    case LiteralFault::UnknownEscape:
      return "unknown character escape: `" + show_char(escaped) + "`";
    case LiteralFault::HexTooShort:
      return "numeric character escape is too short";
    case LiteralFault::HexInvalidChar:
      return "invalid character in numeric character escape";
    case LiteralFault::HexOutOfRange:
      return "out of range hex escape";
    case LiteralFault::UnicodeInBytes:
      return "unicode escape in byte string";
    case LiteralFault::UnicodeNoBrace:
      return "incorrect unicode escape sequence";
    case LiteralFault::UnicodeEmpty:
      return "empty unicode escape";
    case LiteralFault::UnicodeLeadingUnderscore:
      return "invalid start of unicode escape";
    case LiteralFault::UnicodeUnterminated:
      return "unterminated unicode escape";
    case LiteralFault::UnicodeInvalidChar:
      return "invalid character in unicode escape";
    case LiteralFault::UnicodeOverlong:
      return "overlong unicode escape";
    case LiteralFault::UnicodeInvalidValue:
      return "invalid unicode character escape";
    case LiteralFault::BareCr:
      return "bare CR not allowed in string, use \\r instead";
    case LiteralFault::NonAsciiInBytes:
      return "non-ASCII character in byte string literal";
    case LiteralFault::NulInCString:
      return "null characters in C string literals are not supported";
  }
  return {};
}

// Holds the state of one pass. `pos_` is the next byte to read, a `SpanId` is an index into
// `out_.spans`, and token `i` has origin `first_origin_ + i`. The scanners signal failure by
// setting `out_.error` through `fail`, which stops the loop in `run`.
class Lexer {
 public:
  // Capping the token count at `UINT32_MAX - first_origin` keeps `first_origin + i` from wrapping
  // for every token pushed.
  Lexer(std::string_view source, uint32_t first_origin)
      : src_(source), first_origin_(first_origin), max_tokens_(UINT32_MAX - first_origin) {}

  // Callable only on an rvalue, because it moves the result out and leaves the lexer spent.
  Lexed run() && {
    // Fills entry 0 with a default position, so the ids handed out by `new_span` start at 1.
    out_.spans.push_back(LineCol{});
    // Skips a UTF-8 byte order mark. The position cache moves along with `pos_`, so the first
    // character after the mark is still at column 1.
    if (src_.size() >= 3 && src_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = cur_off_ = 3;
    if (src_.size() >= UINT32_MAX) {
      fail("source text is too large", 0);
    }
    while (!out_.error && pos_ < src_.size()) step();
    if (!out_.error && !open_.empty()) {
      const Token& open = out_.tokens.tokens[open_.back()];
      // Names the innermost unclosed group, the top of the stack, and takes the position recorded
      // when it was opened.
      out_.error = LexError{"unclosed delimiter `" + std::string(1, opener_of(open.delim)) + "`",
                            out_.spans[open.span.id]};
    }
    // Needed after an error too: without it, the Opens left on the stack would have neither a
    // Close nor a partner.
    close_all();
    return std::move(out_);
  }

 private:
  // Gives `kEof` beyond the end, which lets the scanners look several bytes ahead without bounds
  // checks of their own.
  int at(size_t i) const { return i < src_.size() ? static_cast<unsigned char>(src_[i]) : kEof; }

  // Byte length of the UTF-8 character at `i` (1 for ASCII, invalid bytes and the end).
  size_t char_len(size_t i) const {
    // The lead byte tells how many continuation bytes must follow, and each has to be in 80..BF.
    // For `€`, E2 82 AC, `more` is 2 and the result 3; a stray 82 gives 1.
    const int b = at(i);
    if (b < 0xC0 || b >= 0xF8) return 1;
    const size_t more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    for (size_t k = 1; k <= more; ++k) {
      const int c = at(i + k);
      if (c < 0x80 || c > 0xBF) return 1;
    }
    return more + 1;
  }

  size_t eat_id_continue(size_t i) const {
    while (is_id_continue(at(i))) ++i;
    return i;
  }
  // Returns `i` itself when no suffix follows. In `1u32`, called with 1, it returns 4.
  size_t eat_suffix(size_t i) const { return is_id_start(at(i)) ? eat_id_continue(i + 1) : i; }

  // Line and column of byte `off`. Offsets asked for never decrease, so the walk is linear.
  LineCol locate(size_t off) {
    while (cur_off_ < off && cur_off_ < src_.size()) {
      const auto b = static_cast<unsigned char>(src_[cur_off_++]);
      if (b == '\n') {
        ++cur_line_;
        cur_col_ = 1;
      } else if ((b & 0xC0) != 0x80) {
        // Continuation bytes do not advance the column, so it counts characters: after `é`, two
        // bytes, the column has grown by one.
        ++cur_col_;
      }
    }
    return LineCol{cur_line_, cur_col_};
  }

  // Keeps the first error and ignores later ones. It returns false so that a check can end with
  // `return fail(...)`.
  bool fail(std::string message, size_t off) {
    if (!out_.error) out_.error = LexError{std::move(message), locate(off)};
    return false;
  }

  SpanId new_span(size_t off) {
    out_.spans.push_back(locate(off));
    return SpanId(static_cast<uint32_t>(out_.spans.size() - 1));
  }

  // Whether `count` more tokens fit, keeping room for the Close of every open group.
  bool room(size_t count, size_t off) {
    // Each open group still owes one Close, so those are counted as if already present. Opening a
    // group therefore asks for two places, and `push_close` needs no check. With a limit of 5,
    // three tokens and one open group leave room for one more token.
    if (out_.tokens.tokens.size() + open_.size() + count <= max_tokens_) return true;
    return fail("too many tokens", off);
  }

  // Sets the origin from the token's position, replacing whatever the token carried, and returns
  // that position so that groups can be linked.
  uint32_t push(Token t) {
    const auto i = static_cast<uint32_t>(out_.tokens.tokens.size());
    t.origin = TokenIndex(first_origin_ + i);
    out_.tokens.tokens.push_back(t);
    return i;
  }

  void push_leaf(TokenKind kind, size_t begin, size_t end) {
    const SpanId span = new_span(begin);
    const std::string_view text = src_.substr(begin, end - begin);
    push(kind == TokenKind::Ident ? Token::ident(str(text), span)
                                  : Token::literal(str(text), span));
  }

  void push_punct(char ch, bool joint, SpanId span) { push(Token::punct(ch, joint, span)); }

  uint32_t push_open(Delim d, SpanId span) {
    const uint32_t i = push(Token::open(d, span, span));
    open_.push_back(i);
    return i;
  }

  // Closes the innermost group and links both ends; the stack must not be empty. `opening` is not
  // used after `push`, which may move the tokens.
  void push_close(SpanId span) {
    const uint32_t open = open_.back();
    open_.pop_back();
    const Token& opening = out_.tokens.tokens[open];
    Token t = Token::close(opening.delim, span, opening.group_span);
    t.partner = open;
    // The right side of an assignment is evaluated first, so the Open is looked up again only
    // after `push` has grown the buffer.
    out_.tokens.tokens[open].partner = push(t);
  }

  // Gives each leftover group a Close at the position of its Open, innermost first.
  void close_all() {
    while (!open_.empty()) push_close(out_.tokens.tokens[open_.back()].span);
  }

  // Each branch either advances `pos_` or records an error, which is what makes the loop in `run`
  // end. Comments are tested early because `/` is also punctuation, and digits come before
  // identifiers because an identifier may contain but not start with one.
  void step() {
    const int c = at(pos_);
    if (is_whitespace(c)) {
      ++pos_;
    } else if (c == '/' && at(pos_ + 1) == '/') {
      line_comment();
    } else if (c == '/' && at(pos_ + 1) == '*') {
      block_comment();
    } else if (c == '(' || c == '[' || c == '{') {
      if (!room(2, pos_)) return;
      push_open(c == '(' ? Delim::Paren : c == '[' ? Delim::Bracket : Delim::Brace, new_span(pos_));
      ++pos_;
    } else if (c == ')' || c == ']' || c == '}') {
      close_delim(c);
    } else if (c == '"') {
      string_literal(pos_, pos_, Quoted::Str);
    } else if (c == '\'') {
      lifetime_or_char();
    } else if (is_digit(c)) {
      number();
    } else if (is_id_start(c)) {
      ident_or_prefixed();
    } else if (is_operator_char(c)) {
      punct();
    } else {
      fail("unknown start of token: " + show_char(c), pos_);
    }
  }

  void punct() {
    if (!room(1, pos_)) return;
    // Joint when the next character is punctuation too, unless it starts a comment.
    const int next = at(pos_ + 1);
    const bool comment = next == '/' && (at(pos_ + 2) == '/' || at(pos_ + 2) == '*');
    // In `&&` the first `&` is joint. In `&'a` it is not, since `'` does not count as an operator
    // character, and in `+// x` the `+` is not, since a comment follows.
    push_punct(static_cast<char>(src_[pos_]), is_operator_char(next) && !comment, new_span(pos_));
    ++pos_;
  }

  void close_delim(int c) {
    const Delim d = c == ')' ? Delim::Paren : c == ']' ? Delim::Bracket : Delim::Brace;
    // Must come before the delimiter test, which reads the top of the stack.
    if (open_.empty()) {
      fail(std::string("unexpected closing delimiter: `") + static_cast<char>(c) + "`", pos_);
      return;
    }
    if (out_.tokens.tokens[open_.back()].delim != d) {
      fail(std::string("mismatched closing delimiter: `") + static_cast<char>(c) + "`", pos_);
      return;
    }
    push_close(new_span(pos_));
    ++pos_;
  }

  void line_comment() {
    const size_t start = pos_;
    size_t eol = src_.find('\n', start + 2);
    if (eol == std::string_view::npos) eol = src_.size();
    // Stops on the newline itself, which `step` then skips as whitespace; plain comments need
    // nothing more.
    pos_ = eol;
    const int third = at(start + 2);
    const bool inner = third == '!';
    // `//!` is an inner and `///` an outer doc comment, while `////` is plain. A bare `///` at the
    // end of the source is a doc comment with empty content.
    if (!inner && !(third == '/' && at(start + 3) != '/')) return;  // a plain comment
    size_t end = eol;
    // Only a CR directly before a real newline is dropped. One at the very end of the source stays
    // in the content and is refused below. `end > start + 3` keeps the cut from reaching into the
    // marker.
    if (end < src_.size() && end > start + 3 && src_[end - 1] == '\r') --end;  // CRLF line end
    const std::string_view content = src_.substr(start + 3, end - (start + 3));
    const size_t cr = content.find('\r');
    if (cr != std::string_view::npos) {
      fail("bare CR not allowed in doc comment", start + 3 + cr);
      return;
    }
    doc_attribute(start, inner, std::string(content));
  }

  void block_comment() {
    const size_t start = pos_;
    size_t i = start + 2;
    size_t depth = 1;
    while (i < src_.size()) {
      if (src_[i] == '/' && at(i + 1) == '*') {
        ++depth;
        i += 2;
      } else if (src_[i] == '*' && at(i + 1) == '/') {
        i += 2;
        if (--depth == 0) break;
      } else {
        ++i;
      }
    }
    if (depth != 0) {
      fail("unterminated block comment", start);
      return;
    }
    pos_ = i;
    const int third = at(start + 2);
    const bool inner = third == '!';
    const int fourth = at(start + 3);
    if (!inner && !(third == '*' && fourth != '*' && fourth != '/')) return;  // a plain comment
    const std::string_view raw = src_.substr(start + 3, i - 2 - (start + 3));
    std::string content;
    content.reserve(raw.size());
    for (size_t k = 0; k < raw.size(); ++k) {
      if (raw[k] == '\r') {
        // Drops the CR and keeps the newline, so the content of a CRLF file equals that of an LF
        // file.
        if (k + 1 < raw.size() && raw[k + 1] == '\n') continue;  // CRLF line end
        fail("bare CR not allowed in block doc comment", start + 3 + k);
        return;
      }
      content += raw[k];
    }
    doc_attribute(start, inner, std::move(content));
  }

  // `#[doc = "..."]` or `#![doc = "..."]`, every token with the comment's span.
  void doc_attribute(size_t start, bool inner, std::string content) {
    // Reserves all the tokens at once, six for `# [ doc = literal ]` and a seventh for `!`, so an
    // attribute is never left half written.
    if (!room(inner ? 7 : 6, start)) return;
    const SpanId span = new_span(start);
    push_punct('#', false, span);
    if (inner) push_punct('!', false, span);
    push_open(Delim::Bracket, span);
    push(Token::ident("doc", span));
    push_punct('=', false, span);
    // This text is no slice of the source and its string is a temporary, so the token takes the
    // text that `keep` returns.
    push(Token::literal(out_.tokens.keep(str(doc_literal(content))), span));
    push_close(span);
  }

  // An identifier, a raw identifier, or a literal with a `r`, `b`, `br`, `c` or `cr` prefix.
  void ident_or_prefixed() {
    const size_t start = pos_;
    const int c = at(start);
    const int c1 = at(start + 1);
    const int c2 = at(start + 2);
    // Tested before raw strings because both may start with `r#`; the third character decides.
    // `r#fn` is an identifier, `r#"a"#` a string.
    if (c == 'r' && c1 == '#' && is_id_start(c2)) {
      raw_identifier(start);
      return;
    }
    if (c == 'r' && (c1 == '#' || c1 == '"')) {
      raw_string_literal(start, 1, Quoted::Str);
      return;
    }
    if (c == 'b' || c == 'c') {
      // Both letters share the forms `x"` and `xr"`, but only `b` has a character form.
      const Quoted q = c == 'b' ? Quoted::ByteStr : Quoted::CStr;
      if (c == 'b' && c1 == '\'') {
        char_literal(start, start + 1, Quoted::Byte);
        return;
      }
      if (c1 == '"') {
        string_literal(start, start + 1, q);
        return;
      }
      if (c1 == 'r' && (c2 == '"' || c2 == '#')) {
        raw_string_literal(start, 2, q);
        return;
      }
    }
    // The first character was already tested by `step`, so the scan starts at the second.
    const size_t end = eat_id_continue(start + 1);
    const int next = at(end);
    // An identifier directly followed by a quote or `#` is refused as an unknown literal prefix:
    // `f"a"` reports the prefix `f`. The known prefixes have returned by now.
    if (next == '#' || next == '"' || next == '\'') {
      fail("prefix `" + std::string(src_.substr(start, end - start)) + "` is unknown", start);
      return;
    }
    if (!room(1, start)) return;
    push_leaf(TokenKind::Ident, start, end);
    pos_ = end;
  }

  static bool can_be_raw(std::string_view name) {
    return name != "_" && name != "crate" && name != "self" && name != "super" && name != "Self";
  }

  void raw_identifier(size_t start) {
    // Skips `r#` and the first character, which the caller has tested. The token's text keeps the
    // `r#`; only the check uses the bare name.
    const size_t end = eat_id_continue(start + 3);
    const std::string_view name = src_.substr(start + 2, end - start - 2);
    if (!can_be_raw(name)) {
      fail("`" + std::string(name) + "` cannot be a raw identifier", start);
      return;
    }
    if (!room(1, start)) return;
    push_leaf(TokenKind::Ident, start, end);
    pos_ = end;
  }

  // `'a`, `'r#a` (a joint `'` then an identifier) or a character literal.
  void lifetime_or_char() {
    const size_t start = pos_;
    const size_t p = start + 1;
    const int first = at(p);
    // Separates `'a'` from `'a`. Measuring with `char_len` makes `'é'` a character literal too,
    // though its quote is three bytes after the first.
    const bool one_char_then_quote = p < src_.size() && at(p + char_len(p)) == '\'';
    if (one_char_then_quote || !(is_id_start(first) || is_digit(first))) {
      char_literal(start, start, Quoted::Char);
      return;
    }
    size_t end;
    if (first == 'r' && at(p + 1) == '#' && is_id_start(at(p + 2))) {
      end = eat_id_continue(p + 3);
      const std::string_view name = src_.substr(p + 2, end - p - 2);
      if (!can_be_raw(name)) {
        fail("`" + std::string(name) + "` cannot be a raw lifetime", start);
        return;
      }
    } else {
      end = eat_id_continue(p + 1);
      if (at(end) == '\'') {  // more than one character between quotes
        // For content such as `'ab'`. It goes through the usual content check, which refuses it
        // for holding more than one codepoint.
        finish_quoted(start, p, end, Quoted::Char);
        return;
      }
      // Comes after the quote test, so `'12'` is reported as an overlong character literal and
      // only `'1x` as a bad lifetime.
      if (is_digit(first)) {
        fail("lifetimes cannot start with a number", start);
        return;
      }
      if (at(end) == '#') {
        fail("prefix `" + std::string(src_.substr(start, end - start)) + "` is unknown", start);
        return;
      }
    }
    if (!room(2, start)) return;
    push_punct('\'', true, new_span(start));
    push_leaf(TokenKind::Ident, p, end);
    pos_ = end;
  }

  // A character or byte literal starting at `start` whose opening quote is at `quote`.
  void char_literal(size_t start, size_t quote, Quoted q) {
    const size_t p = quote + 1;
    size_t close = p + char_len(p);
    // The short way is barred for a backslash: in `'\''` the quote after it belongs to the escape.
    // The scan below steps over both and stops at the last quote.
    if (!(p < src_.size() && at(close) == '\'' && at(p) != '\\')) {
      // More than one character: scan to the closing quote, giving up at a line end or `/`.
      size_t i = p;
      for (;;) {
        const int c = at(i);
        if (c == '\'') break;
        if (c == kEof || c == '/' || (c == '\n' && at(i + 1) != '\'')) {
          fail(q == Quoted::Byte ? "unterminated byte literal" : "unterminated character literal",
               start);
          return;
        }
        // May step past the end after a final backslash; `at` then gives `kEof` and the loop
        // reports the literal as unterminated.
        i += c == '\\' ? 2 : 1;
      }
      close = i;
    }
    finish_quoted(start, p, close, q);
  }

  // A string literal starting at `start` whose opening quote is at `quote`.
  void string_literal(size_t start, size_t quote, Quoted q) {
    size_t i = quote + 1;
    for (;;) {
      const int c = at(i);
      if (c == '"') break;
      if (c == kEof) {
        fail("unterminated string literal", start);
        return;
      }
      // Only `\\` and `\"` must be skipped as pairs, as they alone could hide or fake the closing
      // quote. In `"a\\"` the two backslashes go together, so the next quote ends the string.
      // Other escapes pass byte by byte and are checked afterwards.
      i += (c == '\\' && (at(i + 1) == '\\' || at(i + 1) == '"')) ? 2 : 1;
    }
    finish_quoted(start, quote + 1, i, q);
  }

  // Checks the content [begin, close) of a quoted literal, then takes it with its suffix.
  void finish_quoted(size_t start, size_t begin, size_t close, Quoted q) {
    if (q == Quoted::Char || q == Quoted::Byte) {
      if (!check_char_content(start, begin, close, q)) return;
    } else if (!check_string_content(begin, close, q)) {
      return;
    }
    // `close` is the index of the closing quote, so a suffix can begin right after it.
    literal(start, eat_suffix(close + 1));
  }

  void literal(size_t start, size_t end) {
    if (!room(1, start)) return;
    push_leaf(TokenKind::Literal, start, end);
    pos_ = end;
  }

  bool check_char_content(size_t start, size_t begin, size_t end, Quoted q) {
    if (begin == end) return fail("empty character literal", start);
    size_t i = begin;
    const int c = at(i);
    if (c == '\\') {
      const Escape e = read_escape(str(src_.substr(begin, end - begin)), 0, q);
      if (e.fault != LiteralFault::None) return fail_escape(e.fault, begin, end);
      // `e.end` counts from the start of the slice, so `begin` is added to get a source offset.
      i = begin + e.end;
    } else {
      // A bare quote arrives here from `'''`, where one character is followed by a quote.
      if (c == '\'' || c == '\n' || c == '\r' || c == '\t') {
        return fail("character constant must be escaped: `" +
                        std::string(c == '\''   ? "'"
                                    : c == '\n' ? "\\n"
                                    : c == '\r' ? "\\r"
                                                : "\\t") +
                        "`",
                    i);
      }
      if (q == Quoted::Byte && c >= 0x80) return fail("non-ASCII character in byte literal", i);
      i += char_len(i);
    }
    // One character or escape has been consumed; anything left before the closing quote means
    // there were more.
    if (i != end) {
      return fail(q == Quoted::Byte ? "byte literal may only contain one byte"
                                    : "character literal may only contain one codepoint",
                  start);
    }
    return true;
  }

  bool check_string_content(size_t begin, size_t end, Quoted q) {
    // Only the verdict is used here, and `check.at` is relative to the content, hence `begin +
    // check.at` below.
    const ContentCheck check =
        decode_string_content(str(src_.substr(begin, end - begin)), q, nullptr);
    if (check.fault == LiteralFault::None) return true;
    return fail_escape(check.fault, begin + check.at, end);
  }

  // Reports `fault` at `off`, a backslash or a refused character in content ending at `end`.
  bool fail_escape(LiteralFault fault, size_t off, size_t end) {
    // Stays within the content, so the closing quote is not reported as the escaped character.
    const int escaped = off + 1 < end ? at(off + 1) : '\\';
    return fail(fault_message(fault, escaped), off);
  }

  bool nul_in_c_string(size_t off) {
    return fail(fault_message(LiteralFault::NulInCString, 0), off);
  }

  // `r"..."`, `r#"..."#`, `br...`, `cr...`; `prefix` is the length of the letters before `#`/`"`.
  void raw_string_literal(size_t start, size_t prefix, Quoted q) {
    size_t i = start + prefix;
    size_t hashes = 0;
    while (at(i) == '#') {
      ++hashes;
      ++i;
    }
    if (hashes > 255) {
      fail("too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols", start);
      return;
    }
    if (at(i) != '"') {
      fail("found invalid character; only `#` is allowed in raw string delimitation", i);
      return;
    }
    const size_t begin = i + 1;
    size_t close = begin;
    for (;;) {
      const int c = at(close);
      if (c == kEof) {
        fail("unterminated raw string literal", start);
        return;
      }
      if (c == '"') {
        size_t k = 0;
        while (k < hashes && at(close + 1 + k) == '#') ++k;
        if (k == hashes) break;
        // In `r##"a"#b"##` the inner quote is followed by one `#`, not two, so `close` moves by 2
        // and lands on `b`. The next quote has both and ends the loop.
        close += 1 + k;  // the `#`s seen cannot start a terminator
        continue;
      }
      ++close;
    }
    // Raw content has no escapes to decode, so its few rules are checked byte by byte: CR only
    // before a newline, no bytes from 0x80 in byte strings, no NUL in C strings.
    for (size_t k = begin; k < close; ++k) {
      const int c = at(k);
      if (c == '\r' && at(k + 1) != '\n') {
        fail("bare CR not allowed in raw string", k);
        return;
      }
      if (q == Quoted::ByteStr && c >= 0x80) {
        fail("non-ASCII character in raw byte string literal", k);
        return;
      }
      if (q == Quoted::CStr && c == 0) {
        nul_in_c_string(k);
        return;
      }
    }
    literal(start, eat_suffix(close + 1 + hashes));
  }

  // Returns the index of the first byte that is neither a digit nor `_`. Underscores do not set
  // `any`, so `0x_` counts as having no digits.
  size_t eat_digits(size_t i, bool hex, bool& any) const {
    any = false;
    for (;; ++i) {
      const int c = at(i);
      if (c == '_') continue;
      if (!(hex ? is_hex(c) : is_digit(c))) return i;
      any = true;
    }
  }

  void number() {
    const size_t start = pos_;
    size_t i = start + 1;
    int base = 10;
    bool any = true;
    if (src_[start] == '0') {
      const int c = at(i);
      if (c == 'b' || c == 'o' || c == 'x') {
        base = c == 'b' ? 2 : c == 'o' ? 8 : 16;
        // Binary and octal numbers are read with all decimal digits, so that `0b12` is taken whole
        // and its wrong digit can be pointed at below. For base 16, `e` is a digit: `0x1e5` is an
        // integer, with no exponent.
        i = eat_digits(i + 1, base == 16, any);
        if (!any) {
          fail("no valid digits found for number", start);
          return;
        }
      } else {
        i = eat_digits(i, false, any);
      }
    } else {
      i = eat_digits(i, false, any);
    }
    bool is_float = false;
    bool empty_exponent = false;
    // Takes the index after the `e` and returns the one after the digits. A sign is optional, and
    // missing digits are only noted here, to be reported once the number's shape is known.
    auto exponent = [&](size_t k) {
      if (at(k) == '+' || at(k) == '-') ++k;
      bool digits = false;
      k = eat_digits(k, false, digits);
      empty_exponent = !digits;
      return k;
    };
    const int c = at(i);
    if (c == '.' && at(i + 1) != '.' && !is_id_start(at(i + 1))) {
      // Not a range `1..2` nor a field or method access `1.foo`.
      is_float = true;
      ++i;
      // An exponent after the point needs a digit first. For `1.5e3` at offset 0, `i` goes from 1
      // to 2, past the digit to 3, and `exponent(4)` returns 5. A lone `1.` is a float that ends
      // at the point.
      if (is_digit(at(i))) {
        i = eat_digits(i, false, any);
        if (at(i) == 'e' || at(i) == 'E') i = exponent(i + 1);
      }
    } else if (c == 'e' || c == 'E') {
      is_float = true;
      i = exponent(i + 1);
    }
    if (is_float && empty_exponent) {
      fail("expected at least one digit in exponent", start);
      return;
    }
    // Reached by input such as `0x1.5` or `0b1e3`.
    if (is_float && base != 10) {
      fail(std::string(base == 16  ? "hexadecimal"
                       : base == 8 ? "octal"
                                   : "binary") +
               " float literal is not supported",
           start);
      return;
    }
    // In `0b12` the `2` gives 2, which is not below the base, so the error is placed on that digit
    // rather than at the start.
    if (base == 2 || base == 8) {
      for (size_t k = start + 2; k < i; ++k) {
        if (src_[k] != '_' && src_[k] - '0' >= base) {
          fail("invalid digit for a base " + std::to_string(base) + " literal", k);
          return;
        }
      }
    }
    literal(start, eat_suffix(i));
  }

  std::string_view src_;
  size_t pos_ = 0;
  uint32_t first_origin_;
  size_t max_tokens_;
  std::vector<uint32_t> open_;  // indices of the Open tokens of unclosed groups
  // `cur_line_` and `cur_col_` describe exactly this offset, so the three have to change together.
  size_t cur_off_ = 0;          // position cache for `locate`
  uint32_t cur_line_ = 1;
  uint32_t cur_col_ = 1;
  Lexed out_;
};

}  // namespace

// Errors are returned in the result, not thrown: the caller must look at `error` before relying on
// the tokens, which then reach only as far as the failure.
Lexed lex(std::string_view source, uint32_t first_origin) {
  return Lexer(source, first_origin).run();
}

}  // namespace utf::syntax
