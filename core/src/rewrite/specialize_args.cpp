#include "rewrite/specialize_args.h"

#include "messages.h"

namespace utf::rewrite {

using syntax::Cursor;
using syntax::Expected;

namespace kw {

bool conditional::peek(const Cursor& c) { return static_cast<bool>(c.ident("conditional")); }

Expected<conditional> conditional::parse(Cursor& c) {
  if (!peek(c)) return c.error(msg::kExpectedConditional);
  return conditional{c.buffer()[take(c, c.ident())].span};
}

}  // namespace kw

namespace {

// A `,`; running out gives the message without the end-of-input prefix.
syntax::Status parse_comma(Cursor& c) {
  if (c.end()) return syntax::make_error(c.end_span(), msg::kExpectedComma);
  if (!take(c, c.punct(','))) return c.error(msg::kExpectedComma);
  return syntax::Status::success();
}

}  // namespace

Expected<Conditional> Conditional::parse(Cursor& content) {
  auto lit = syntax::parse_string_literal(content);
  if (!lit) return lit.error();
  UTF_TRY(parse_comma(content));
  // The remaining range has to be read before the cursor jumps to the end, or the condition would
  // come out empty.
  Conditional c{*lit, content.rest()};
  content = content.at_end();
  return c;
}

Expected<SpecializeArg> SpecializeArg::parse(Cursor& c) {
  if (kw::conditional::peek(c)) {
    auto keyword = kw::conditional::parse(c);
    if (!keyword) return keyword.error();
    const syntax::TokenIndex group = take(c, c.group(syntax::Delim::Paren));
    if (!group) return c.error(msg::kExpectedParentheses);
    Cursor content = Cursor::inside(c.buffer(), group);
    auto cond = Conditional::parse(content);
    if (!cond) return cond.error();
    return SpecializeArg(*cond);
  }
  auto lit = syntax::parse_string_literal(c);
  if (!lit) return lit.error();
  return SpecializeArg(*lit);
}

syntax::TokenIndex SpecializeArg::lit() const { return value_.lit; }

const syntax::Range* SpecializeArg::condition() const {
  // The flag decides, not the range: `conditional("a",)` has an empty condition and still yields a
  // non-null pointer.
  return conditional_ ? &value_.condition : nullptr;
}

bool Dispatch::peek(const Cursor& c) { return static_cast<bool>(c.ident("dispatch")); }

Expected<Dispatch> Dispatch::parse(Cursor& c) {
  Dispatch d;
  d.span = c.buffer()[take(c, c.ident("dispatch"))].span;
  const syntax::TokenIndex group = take(c, c.group(syntax::Delim::Paren));
  if (!group) return d;
  Cursor content = Cursor::inside(c.buffer(), group);
  do {
    const syntax::TokenIndex name = take(content, content.ident());
    if (!name) return content.error(msg::kExpectedIdentifier);
    if (content.buffer()[name].text == "no_std") {
      d.no_std = name;
    } else {
      d.functions.push_back(name);
    }
    if (content.end()) break;
    if (!take(content, content.punct(','))) return content.error(msg::kExpectedComma);
  } while (!content.end());
  return d;
}

Expected<SpecializeArgs> SpecializeArgs::parse(Cursor& c) {
  SpecializeArgs list;
  while (!c.end()) {
    if (Dispatch::peek(c)) {
      auto dispatch = Dispatch::parse(c);
      if (!dispatch) return dispatch.error();
      list.has_dispatch = true;
      list.dispatch = utf::move(*dispatch);
      take(c, c.punct(','));
      if (!c.end()) return syntax::make_error(c.span(), msg::kDispatchComesLast);
      break;
    }
    auto arg = SpecializeArg::parse(c);
    if (!arg) return arg.error();
    list.args.push_back(*arg);
    if (c.end()) break;
    UTF_TRY(parse_comma(c));
  }
  return list;
}

}  // namespace utf::rewrite
