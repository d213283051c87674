// Item rewriting: functions, impl blocks and modules under a feature set.
//
// Each operation appends the rewrite of one item to a builder, or fails with the item's first
// problem having appended nothing for it; the caller puts that problem's compile-error output in
// the item's place (`emit_if_failed`), so an error in one item of an impl block or module leaves
// the others rewritten. The feature-set literal is one token of the attribute's buffer and is
// re-emitted wherever the output names the features.
#pragma once

#include "base/list.h"
#include "base/str.h"
#include "rewrite/feature_list.h"
#include "rewrite/names.h"
#include "syntax/builder.h"
#include "syntax/error.h"
#include "syntax/items.h"

namespace utf::rewrite {

using syntax::Builder;
using syntax::Item;
using syntax::TokenBuffer;

// The outer attributes a rewrite writes for an item: all of the item's own, or the ones a module's
// feature filter keeps, in their order.
using Attributes = ListView<syntax::Attribute>;

// The feature-set literal, a token of the attribute's buffer.
struct Features {
  syntax::Slice literal;
  // The expansion is a module copy of `unsafe_target_feature_specialize`, which its messages name.
  bool specialize = false;
  Str text() const { return literal.first().text; }
  syntax::SpanId span() const { return literal.first().span; }
};

// How a module copy differs from the module it copies: its name and an optional `cfg` condition.
struct ModuleCopy {
  Str name;
  // The `cfg` condition of a guarded copy, tokens of the attribute's buffer; empty otherwise. The
  // `cfg` identifier carries the feature literal's span.
  syntax::Slice condition;
  // Every feature that some copy of the module names: a marker naming another is an error.
  const FeatureFilter* every_feature = nullptr;
};

// Each rewrites `item` as if its outer attributes were `attrs`.
// `strict`: the attribute stands on the item itself, so unsupported item kinds are errors.
syntax::Status process_item(Builder& out, Names& names, const Features& features,
                            const TokenBuffer& in, const Item& item, Attributes attrs, bool strict,
                            int depth);
// `impl_item`: the enclosing impl block for a method, or null for a free function.
syntax::Status process_function(Builder& out, Names& names, const Features& features,
                                const TokenBuffer& in, const Item& item, Attributes attrs,
                                const Item* impl_item);
syntax::Status process_impl(Builder& out, Names& names, const Features& features,
                            const TokenBuffer& in, const Item& item, Attributes attrs);
syntax::Status process_mod(Builder& out, Names& names, const Features& features,
                           const TokenBuffer& in, const Item& item, Attributes attrs,
                           const FeatureFilter* filter, const ModuleCopy* copy, int depth);

// The error for an attribute of this crate (by the last segment of its path, also inside a
// `cfg_attr`) on an impl block or module that a rewrite reaches: left in place, the compiler would
// expand it on the rewritten item and wrap the wrappers, so that the user's bodies kept only the
// enclosing features. Functions reject it with every other unsupported attribute.
syntax::Status reject_stacked_attribute(const TokenBuffer& in, const Item& item, Attributes attrs,
                                        const Features& features);
// An attribute as a message shows it: `#[path]`, `#[path(...)]`, `#[path = ...]`.
Text shown_attribute(const TokenBuffer& in, const syntax::Attribute& a);
// A `for_target_feature` attribute, in any form: a marker, or one written as none.
bool is_marker(const TokenBuffer& in, const syntax::Attribute& a);
// The error for the first `for_target_feature` attribute among `attrs`, which stand on an item
// that no module copy reads markers on.
syntax::Status reject_marker(const TokenBuffer& in, Attributes attrs);
// Appends `::core::compile_error!{"message"}`.
void emit_error(Builder& out, Names& names, const syntax::Error& error);
// Appends the compile-error output of a rewrite that failed, in the place of its item; nothing for
// one that succeeded.
inline void emit_if_failed(Builder& out, Names& names, const syntax::Status& rewritten) {
  if (!rewritten) emit_error(out, names, rewritten.error());
}
// An entry's output when it fails: the compile-error output of `error` alone.
TokenBuffer error_output(const syntax::Error& error);
// An entry's output: the tokens of `out`, which keep the texts of `names` alive.
TokenBuffer finish(Builder& out, Names& names);
// Appends an item with the outer attributes `attrs`: exactly as parsed, with any invisible groups
// around it, when they are all of its own.
void emit_unchanged(Builder& out, const TokenBuffer& in, const Item& item, Attributes attrs);
// Appends `#[target_feature(enable = "...")]`.
void emit_target_feature(Builder& out, const Features& features);
// The span of the token tree at `i`: a group's whole span, or the token's own.
syntax::SpanId tree_span(const TokenBuffer& in, syntax::TokenIndex i);
// The span of an item: its first token tree.
syntax::SpanId item_span(const TokenBuffer& in, const Item& item);
// The identifier of an identifier binding (`x`, `ref x`, `mut x`, `ref mut x`, `x @ pattern`), or
// None.
syntax::TokenIndex binding_identifier(const TokenBuffer& in, syntax::Range pat);

}  // namespace utf::rewrite
