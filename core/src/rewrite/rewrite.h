// Item rewriting: functions, impl blocks and modules under a feature set.
//
// Each operation appends the complete replacement of one item to a builder: the rewrite, or the
// compile-error output of its first problem (then nothing else for that item). The feature-set
// literal is one token of the attribute's buffer and is re-emitted wherever the output names the
// features.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/builder.h"
#include "syntax/error.h"
#include "syntax/items.h"

namespace utf::rewrite {

using syntax::Builder;
using syntax::Item;
using syntax::TokenBuffer;

// The feature-set literal, a token of the attribute's buffer.
struct Features {
  syntax::Slice literal;
  std::string_view text() const { return literal.first().text; }
  syntax::SpanId span() const { return literal.first().span; }
};

// The feature names that select a module copy's items.
using FeatureFilter = std::vector<std::string>;

// The feature names of a feature-set value: its pieces between commas, every space removed, empty
// pieces kept.
FeatureFilter split_features(std::string_view value);

// How a module copy differs from the module it copies: its name and an optional `cfg` condition.
struct ModuleCopy {
  std::string_view name;
  syntax::Slice condition;  // set when the copy is `cfg`-guarded
  syntax::SpanId cfg_span =
      syntax::SpanId::CallSite;  // the `cfg` identifier: the feature literal's span
  // Every feature that some copy of the module names: a marker naming another is an error.
  const FeatureFilter* every_feature = nullptr;
};

// `strict`: the attribute stands on the item itself, so unsupported item kinds are errors.
void process_item(Builder& out, const Features& features, const TokenBuffer& in, Item& item,
                  bool strict, int depth);
// `impl_item`: the enclosing impl block for a method, or null for a free function.
void process_function(Builder& out, const Features& features, const TokenBuffer& in,
                      const Item& item, const Item* impl_item);
void process_impl(Builder& out, const Features& features, const TokenBuffer& in, const Item& item);
void process_mod(Builder& out, const Features& features, const TokenBuffer& in, const Item& item,
                 const FeatureFilter* filter, const ModuleCopy* copy, int depth);

// The error for an attribute of this crate (by the last segment of its path, also inside a
// `cfg_attr`) on an impl block or module that a rewrite reaches: left in place, the compiler would
// expand it on the rewritten item and wrap the wrappers, so that the user's bodies kept only the
// enclosing features. Functions reject it with every other unsupported attribute.
syntax::Status reject_stacked_attribute(const TokenBuffer& in, const Item& item);
// Appends `::core::compile_error!{"message"}`.
void emit_error(Builder& out, const syntax::Error& error);
// Appends an item exactly as parsed (without attributes removed from it).
void emit_unchanged(Builder& out, const TokenBuffer& in, const Item& item);
// Appends `#[target_feature(enable = "...")]`.
void emit_target_feature(Builder& out, const Features& features);
// The span of the token tree at `i`: a group's whole span, or the token's own.
syntax::SpanId tree_span(const TokenBuffer& in, syntax::TokenIndex i);
// The span of an item: its first token tree.
syntax::SpanId item_span(const TokenBuffer& in, const Item& item);
// An identifier's text without its `r#` prefix.
std::string_view unraw(std::string_view ident);

}  // namespace utf::rewrite
