// The arguments of `unsafe_target_feature_specialize`: feature sets, plain or `conditional`.
//
//   arguments   := [ argument { "," argument } [ "," ] ] [ dispatch [ "," ] ]
//   argument    := "conditional" "(" string "," condition-tokens ")" | string
//   dispatch    := "dispatch" [ "(" identifier { "," identifier } [ "," ] ")" ]
//
// `dispatch` asks for a module with the annotated module's name that forwards each exported
// function to the best copy the CPU supports; its identifiers name the functions to forward, and
// the option `no_std` selects the copy at compile time only.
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

// `dispatch` or `dispatch(...)` after the feature sets.
struct Dispatch {
  syntax::SpanId span;  // the `dispatch` identifier
  // The functions to forward, as written; none forwards every exported function.
  List<syntax::TokenIndex> functions;
  // The `no_std` option: selection at compile time alone, for crates without `std`.
  syntax::TokenIndex no_std;
  static bool peek(const syntax::Cursor& c);
  static syntax::Expected<Dispatch> parse(syntax::Cursor& c);
};

struct SpecializeArgs {
  List<SpecializeArg> args;
  bool has_dispatch = false;
  Dispatch dispatch;  // when `has_dispatch`
  static syntax::Expected<SpecializeArgs> parse(syntax::Cursor& c);
};

}  // namespace utf::rewrite
