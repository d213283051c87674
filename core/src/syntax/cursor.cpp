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
  buf.request_contents(open);
  uint32_t close = buf[open].partner;
  return Cursor(buf, open + 1, close, buf[close].span, 0);
}

Cursor Cursor::inside(const TokenBuffer& buf, uint32_t open) {
  buf.request_contents(open);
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
    // At the first token a macro fragment holds: the group's own span is the `$x` in the macro.
    const Range r = look_through(*buf_, {pos_, buf_->next(pos_)});
    return make_error((*buf_)[r.empty() ? pos_ : r.begin].span, msg::kExpectedStringLiteral);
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

Range look_through(const TokenBuffer& buf, Range r) {
  while (r.end - r.begin >= 2 && buf.is_open(r.begin, Delim::None) &&
         buf[r.begin].partner == r.end - 1) {
    r = {r.begin + 1, r.end - 1};
  }
  return r;
}

uint32_t peel_invisible(const TokenBuffer& buf, uint32_t i) {
  Range r = look_through(buf, {i, buf.next(i)});
  return !r.empty() && buf.next(r.begin) == r.end ? r.begin : i;
}

std::optional<uint32_t> lifetime_end(const TokenBuffer& buf, uint32_t i, uint32_t end) {
  auto is_lifetime = [&](uint32_t at, uint32_t stop) {
    return at + 1 < stop && buf.is_punct(at, '\'') && buf[at + 1].kind == TokenKind::Ident;
  };
  if (is_lifetime(i, end)) return i + 2;
  if (i >= end || !buf.is_open(i, Delim::None)) return std::nullopt;
  Range r = look_through(buf, {i, buf.next(i)});
  if (r.end != r.begin + 2 || !is_lifetime(r.begin, r.end)) return std::nullopt;
  return buf.next(i);
}

}  // namespace utf::syntax
