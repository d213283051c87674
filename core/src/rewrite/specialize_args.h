// The arguments of `unsafe_target_feature_specialize`: feature sets, plain or `conditional`.
//
//   arguments   := [ argument { "," argument } [ "," ] ]
//   argument    := "conditional" "(" string "," condition-tokens ")" | string
//
// Parsed syntax refers to tokens of the attribute's buffer; nothing is copied.
#pragma once

#include "base/list.h"
#include "base/str.h"
#include "syntax/builder.h"
#include "syntax/cursor.h"
#include "syntax/error.h"

namespace utf::rewrite {

namespace kw {
// The keyword `conditional`, recognised by its exact identifier text (`r#conditional` is not it).
struct conditional {
  syntax::SpanId span;
  static constexpr Str display = "`conditional`";
  static bool peek(const syntax::Cursor& c);
  static syntax::Expected<conditional> parse(syntax::Cursor& c);
};
}  // namespace kw

struct Conditional {
  syntax::TokenIndex lit;   // the feature-set literal
  syntax::Range condition;  // every token after the first comma, unchanged
  static syntax::Expected<Conditional> parse(syntax::Cursor& content);
};

class SpecializeArg {
 public:
  explicit SpecializeArg(syntax::TokenIndex lit) : value_{lit, {}} {}
  explicit SpecializeArg(Conditional c) : value_(c), conditional_(true) {}
  static syntax::Expected<SpecializeArg> parse(syntax::Cursor& c);

  syntax::TokenIndex lit() const;
  // The condition tokens of a `conditional` argument; nothing for a plain one.
  const syntax::Range* condition() const;

 private:
  Conditional value_;  // a plain argument leaves `condition` empty
  bool conditional_ = false;
};

struct SpecializeArgs {
  List<SpecializeArg> args;
  static syntax::Expected<SpecializeArgs> parse(syntax::Cursor& c);
};

}  // namespace utf::rewrite
