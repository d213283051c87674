/*
 * Implements the cursor operations that scan several tokens or build errors. A failed step hands
 * back the cursor it started from, so callers can try another form at the same place.
 */
#include "syntax/cursor.h"

#include "syntax/literal.h"
#include "syntax/messages.h"

namespace utf::syntax {

// Only a group holding exactly one tree is looked through; one around `a + b`, or an empty one,
// yields its own position.
uint32_t Cursor::through_invisible() const {
  UTF_DCHECK(!end());
  const Range r = look_through(*buf_, buf_->tree(TokenIndex(pos_)));
  return !r.empty() && buf_->next(r.begin) == r.end ? r.begin : pos_;
}

Step Cursor::lifetime() const {
  const uint32_t stop = end() ? pos_ : lifetime_end(*buf_, pos_, end_);
  if (stop == pos_) return fail();
  Step s = step(pos_);
  // `step` moved past one tree only, while a lifetime may span more.
  s.rest.pos_ = stop;
  return s;
}

Step Cursor::angle_args() const {
  if (!punct('<')) return fail();
  // `<A<B>>` counts 1, 2, 1, 0. `next` jumps over whole groups, so angles inside parentheses don't
  // count.
  int depth = 0;
  for (uint32_t i = pos_; i < end_; i = buf_->next(i)) {
    depth += angle_delta(*buf_, i);
    if (depth == 0) {
      Step s = step(pos_);
      s.rest.pos_ = i + 1;
      return s;
    }
  }
  return fail();
}

Error Cursor::error(Str expected) const {
  if (end()) return make_error(end_span_, concat({msg::kEndOfInputPrefix, expected}));
  return make_error((*buf_)[pos_].span, expected);
}

Status Cursor::check_end() const {
  if (end()) return Status::success();
  const Token& t = (*buf_)[pos_];
  // For a group, the error covers all of it, not just its opening delimiter.
  SpanId at = t.kind == TokenKind::Open ? t.group_span : t.span;
  if (closer_ == 0) return make_error(at, msg::kUnexpectedToken);
  return make_error(at, concat({msg::kUnexpectedToken, ", expected `", {&closer_, 1}, "`"}));
}

Expected<TokenIndex> parse_string_literal(Cursor& c) {
  const Step lit = c.literal();
  if (!lit || !is_string_literal(c.buffer()[lit.token].text)) {
    if (c.end()) return c.error(msg::kExpectedStringLiteral);
    // At the first token a macro fragment holds: the group's own span is the `$x` in the macro.
    const Range r = look_through(c.buffer(), c.until(c.tree().rest));
    return make_error(c.buffer()[r.empty() ? c.rest().begin : r.begin].span,
                      msg::kExpectedStringLiteral);
  }
  // `c` moves past any invisible group around the literal, while the returned token is the literal
  // inside.
  c = lit.rest;
  return lit.token;
}

}  // namespace utf::syntax
