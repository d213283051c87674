// Where the attributes of a rewritten function and of its parameters go.
//
// A function becomes a wrapper whose body holds the inner function, so an attribute goes where the
// compiler gives it its meaning: what callers see (docs, lint levels, `must_use`, `deprecated`,
// test markers, the exported symbol's name) on the wrapper, whose lint levels also cover the inner
// function nested in it; what shapes the compiled body (`cold`, `inline(never)`) on the inner
// function; `track_caller` on both, so that the caller's location passes through the wrapper, and
// `link_section`, so that the code of both halves goes to the section. A
// `cfg_attr` is split: each half gets `cfg_attr(condition, ..)` with the attributes inside it that
// go there. A parameter's attributes stay on the inner function's parameter as written and go to
// the wrapper's too, an `expect` there as `allow` (the wrapper passes the parameter on, so a lint
// such as `unused_variables` cannot fire on it); its `cfg`s also go on the argument the wrapper
// passes, so that the argument is left out where the parameter is.
#pragma once

#include <cstdint>

#include "rewrite/rewrite.h"

namespace utf::rewrite {

// The halves of the rewrite an attribute goes to, as bits. `kLintLevel` marks, among the
// wrapper's, a `cfg` or lint level, which an inner function beside the wrapper (not nested in it)
// needs too. `kDispatcher` marks what the run-time dispatcher's forwarding function carries too:
// what its callers see (docs, `must_use`, `deprecated`, `track_caller`) and the `cfg`s and lint
// levels.
enum Place : uint8_t {
  kNowhere = 0,
  kWrapper = 1,
  kInner = 2,
  kCall = 4,
  kLintLevel = 8,
  kDispatcher = 16
};

// What the attributes of a function say beyond their places.
struct AttributeFacts {
  // `no_mangle` or `export_name` (also inside `cfg_attr`): the wrapper is an exported symbol,
  // which the compiler does not inline and warns about `#[inline(always)]` on.
  bool exported = false;
};

// The places of a function's attribute other than `inline`, `inline(always)` and `test`, which
// the rewrite reads itself: `kNowhere` for an attribute the rewrite does not know (the caller
// refuses it), or an error for a `cfg_attr` that holds `test` or nests too deeply.
syntax::Status place_function_attribute(const TokenBuffer& in, const syntax::Attribute& a,
                                        uint8_t& place, AttributeFacts& facts);

// The error for an attribute that the rewrite cannot place, at `at`: it names the attribute and
// where it can go instead. `in_cfg_attr`: `a` is one of the attributes inside a `cfg_attr`.
syntax::Status refuse_attribute(const TokenBuffer& in, const syntax::Attribute& a,
                                syntax::SpanId at, bool in_cfg_attr = false);

// Checks the attributes of a parameter: an error for a `cfg_attr` nested too deeply.
syntax::Status check_parameter_attributes(const TokenBuffer& in,
                                          const List<syntax::Attribute>& attrs);

// Appends the part of the function's attribute `a` that goes to `target` (`kWrapper` or
// `kInner`): `a` as written, or the `cfg_attr` with the attributes inside it that go there (an
// `inline(always)` on the inner function as `inline`), with `expect_as_allow` an `expect` as
// `allow`.
void emit_function_attribute(Builder& out, const TokenBuffer& in, const syntax::Attribute& a,
                             Place target, bool expect_as_allow = false);

// Appends, as an outer attribute, the part of the wrapper's attribute `a` marked `kLintLevel`:
// `a` itself, or its `cfg_attr` with only those attributes inside; nothing when it holds none.
void emit_lint_level_attribute(Builder& out, const TokenBuffer& in, const syntax::Attribute& a);

// Whether the function's attribute `a` is an attribute at `path`, or a `cfg_attr` that holds one.
bool holds_attribute(const TokenBuffer& in, const syntax::Attribute& a, Str path);

// Appends the parameter attributes that go to `target`: `kWrapper` (all of them, `expect` as
// `allow`) or `kCall` (the `cfg`s).
void emit_parameter_attributes(Builder& out, const TokenBuffer& in,
                               const List<syntax::Attribute>& attrs, Place target);

// The string literal of `should_panic(expected = "..")` or `should_panic = ".."`; None without one.
syntax::TokenIndex expected_panic_message(const TokenBuffer& in, const syntax::Attribute& a);

}  // namespace utf::rewrite
