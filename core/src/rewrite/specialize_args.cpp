#include "rewrite/specialize_args.h"

#include "messages.h"

namespace utf::rewrite {

using syntax::Cursor;
using syntax::Expected;

namespace kw {

bool conditional::peek(const Cursor& c) { return c.peek_ident("conditional"); }

Expected<conditional> conditional::parse(Cursor& c) {
  if (!peek(c)) return c.error(msg::kExpectedConditional);
  return conditional{c.buffer()[c.bump()].span};
}

}  // namespace kw

namespace {

// A `,`; running out gives the message without the end-of-input prefix.
syntax::Status parse_comma(Cursor& c) {
  if (c.eof()) return syntax::make_error(c.end_span(), msg::kExpectedComma);
  if (!c.peek_punct(',')) return c.error(msg::kExpectedComma);
  c.bump();
  return syntax::Status::success();
}

}  // namespace

Expected<Conditional> Conditional::parse(Cursor& content) {
  auto lit = content.parse_string_literal();
  if (!lit) return lit.error();
  UTF_TRY(parse_comma(content));
  Conditional c{*lit, {content.pos(), content.end()}};
  content.seek(content.end());
  return c;
}

Expected<SpecializeArg> SpecializeArg::parse(Cursor& c) {
  if (kw::conditional::peek(c)) {
    auto keyword = kw::conditional::parse(c);
    if (!keyword) return keyword.error();
    if (!c.peek_open(syntax::Delim::Paren)) return c.error(msg::kExpectedParentheses);
    Cursor content = Cursor::inside(c.buffer(), c.bump());
    auto cond = Conditional::parse(content);
    if (!cond) return cond.error();
    return SpecializeArg(*cond);
  }
  auto lit = c.parse_string_literal();
  if (!lit) return lit.error();
  return SpecializeArg(*lit);
}

uint32_t SpecializeArg::lit() const { return value_.lit; }

const syntax::Range* SpecializeArg::condition() const {
  return conditional_ ? &value_.condition : nullptr;
}

Expected<SpecializeArgs> SpecializeArgs::parse(Cursor& c) {
  SpecializeArgs list;
  while (!c.eof()) {
    auto arg = SpecializeArg::parse(c);
    if (!arg) return arg.error();
    list.args.push_back(*arg);
    if (c.eof()) break;
    UTF_TRY(parse_comma(c));
  }
  return list;
}

}  // namespace utf::rewrite
