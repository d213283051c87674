// The `unsafe_target_feature` entry and the dispatch of one item by its kind.
#include <initializer_list>
#include <optional>
#include <vector>

#include "entry.h"
#include "messages.h"
#include "rewrite/rewrite.h"
#include "syntax/literal.h"
#include "syntax/scan.h"

namespace utf {
namespace rewrite {
namespace {

using syntax::Attribute;
using syntax::Range;

bool names_an_attribute_macro(const TokenBuffer& in, Range path) {
  return syntax::is_path_last(in, path, "unsafe_target_feature") ||
         syntax::is_path_last(in, path, "unsafe_target_feature_specialize");
}

// One of this crate's attributes, also as an attribute that a `cfg_attr` may add: any path in
// the `cfg_attr` after its condition whose last segment names one.
bool is_attribute_macro(const TokenBuffer& in, const Attribute& a) {
  if (names_an_attribute_macro(in, a.path)) return true;
  if (a.form != Attribute::Form::List || !syntax::is_path_eq(in, a.path, "cfg_attr")) return false;
  uint32_t i = a.args + 1, end = in[a.args].partner;
  while (i < end && !in.is_punct(i, ',')) i = in.next(i);
  for (; i < end; ++i) {
    bool last_segment = !syntax::is_path_sep(in, i + 1, end);
    if (last_segment && names_an_attribute_macro(in, Range{i, i + 1})) return true;
  }
  return false;
}

}  // namespace

std::optional<syntax::Error> reject_stacked_attribute(const TokenBuffer& in, const Item& item,
                                                      Attributes attrs) {
  Attributes inner;
  if (item.impl) inner = item.impl->inner_attrs;
  if (item.mod) inner = item.mod->inner_attrs;
  for (Attributes list : {attrs, inner}) {
    for (const Attribute& a : list) {
      if (is_attribute_macro(in, a)) return syntax::make_error(in[a.pound].span, msg::kUnsupported);
    }
  }
  return std::nullopt;
}

void process_item(Builder& out, const Features& features, const TokenBuffer& in, const Item& item,
                  Attributes attrs, bool strict, int depth) {
  if (item.kind == syntax::ItemKind::Impl || item.kind == syntax::ItemKind::Module) {
    if (auto e = reject_stacked_attribute(in, item, attrs)) return emit_error(out, *e);
  }
  switch (item.kind) {
    case syntax::ItemKind::Function:
      return process_function(out, features, in, item, attrs, nullptr);
    case syntax::ItemKind::Impl:
      return process_impl(out, features, in, item, attrs);
    case syntax::ItemKind::Module:
      return process_mod(out, features, in, item, attrs, nullptr, nullptr, depth);
    case syntax::ItemKind::Other:
    case syntax::ItemKind::Raw:
      break;
  }
  if (strict) return emit_error(out, syntax::make_error(item_span(in, item), msg::kUnsupported));
  emit_unchanged(out, in, item, attrs);
}

}  // namespace rewrite

syntax::TokenBuffer expand_target_feature(const syntax::TokenBuffer& attr,
                                          const syntax::TokenBuffer& item) {
  syntax::Builder out;
  // The rewrite adds a few tokens per function to the item's own.
  out.reserve(size_t{item.size()} * 5 / 4 + 64);
  syntax::Cursor args = syntax::Cursor::top_level(attr, 0, attr.size());
  auto lit = args.parse_string_literal();
  if (!lit) {
    rewrite::emit_error(out, lit.error());
    return out.take();
  }
  if (auto e = args.check_end()) {
    rewrite::emit_error(out, *e);
    return out.take();
  }
  // A literal whose escapes the compiler rejects has no value: the compiler reports it, and the
  // item stays as written, so that no error of the rewrite, nor a missing item, adds to that one.
  if (!syntax::string_value(attr[*lit].text)) {
    out.copy(item, syntax::Range{0, item.size()});
    return out.take();
  }
  syntax::Cursor c = syntax::Cursor::top_level(item, 0, item.size());
  auto parsed = syntax::parse_item(c);
  if (!parsed) {
    rewrite::emit_error(out, parsed.error());
    return out.take();
  }
  if (auto e = c.check_end()) {
    rewrite::emit_error(out, *e);
    return out.take();
  }
  rewrite::process_item(out, rewrite::Features{&attr, *lit}, item, *parsed, parsed->attrs, true, 0);
  return out.take();
}

}  // namespace utf
