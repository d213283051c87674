#include "syntax/cursor.h"

#include <string>

#include "messages.h"
#include "syntax/literal.h"

namespace utf::syntax {
namespace {

char closer_of(Delim d) {
  switch (d) {
    case Delim::Paren: return ')';
    case Delim::Brace: return '}';
    case Delim::Bracket: return ']';
    case Delim::None: break;
  }
  return 0;
}

}  // namespace

Cursor Cursor::top_level(const TokenBuffer& buf, uint32_t begin, uint32_t end) {
  return Cursor(buf, begin, end, kCallSite, 0);
}

Cursor Cursor::arguments(const TokenBuffer& buf, uint32_t open) {
  uint32_t close = buf[open].partner;
  return Cursor(buf, open + 1, close, buf[close].span, 0);
}

Cursor Cursor::inside(const TokenBuffer& buf, uint32_t open) {
  uint32_t close = buf[open].partner;
  return Cursor(buf, open + 1, close, buf[close].span, closer_of(buf[open].delim));
}

std::optional<uint32_t> Cursor::ahead(uint32_t n) const {
  uint32_t i = pos_;
  for (; n > 0 && i < end_; --n) i = buf_->next(i);
  if (i >= end_) return std::nullopt;
  return i;
}

uint32_t Cursor::bump() {
  uint32_t i = pos_;
  pos_ = buf_->next(pos_);
  return i;
}

SpanId Cursor::span() const { return eof() ? end_span_ : peek().span; }

Error Cursor::error(std::string_view expected) const {
  if (eof()) return make_error(end_span_, std::string(msg::kEndOfInputPrefix) + std::string(expected));
  return make_error(peek().span, expected);
}

Expected<uint32_t> Cursor::parse_string_literal() {
  if (eof()) return error(msg::kExpectedStringLiteral);
  uint32_t i = peel_invisible(*buf_, pos_);
  if ((*buf_)[i].kind != TokenKind::Literal || !is_string_literal((*buf_)[i].text)) {
    return error(msg::kExpectedStringLiteral);
  }
  bump();
  return i;
}

std::optional<Error> Cursor::check_end() const {
  if (eof()) return std::nullopt;
  SpanId at = peek().kind == TokenKind::Open ? peek().group_span : peek().span;
  if (closer_ == 0) return make_error(at, msg::kUnexpectedToken);
  std::string text(msg::kUnexpectedToken);
  text += ", expected `";
  text += closer_;
  text += '`';
  return make_error(at, text);
}

uint32_t peel_invisible(const TokenBuffer& buf, uint32_t i) {
  while (buf.is_open(i, Delim::None) && buf[i].partner > i + 1 && buf.next(i + 1) == buf[i].partner) {
    ++i;
  }
  return i;
}

}  // namespace utf::syntax
