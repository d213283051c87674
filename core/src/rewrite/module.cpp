// Rewriting a module: every item inside, with the feature filter of a specialised copy applied.
#include <optional>
#include <string>

#include "messages.h"
#include "rewrite/rewrite.h"
#include "syntax/literal.h"

namespace utf::rewrite {
namespace {

using syntax::Attribute;

// Modules nested deeper than this are reported instead of rewritten, so the stack stays bounded.
constexpr int kMaxModuleDepth = 256;

enum class Selection { Keep, Drop };

bool lists_feature(const FeatureFilter& features, std::string_view name) {
  for (const std::string& feature : features) {
    if (feature == name) return true;
  }
  return false;
}

// The error of a marker whose feature no copy names, at its literal.
syntax::Error marker_in_no_copy(const syntax::Token& literal, std::string_view value) {
  std::string message(msg::kMarkerInNoFeatureSet);
  if (value.find(',') != value.npos) {
    message += msg::kMarkerNamesOneFeature;
    bool first = true;
    for (const std::string& feature : split_features(value)) {
      if (feature.empty()) continue;
      message += first ? "" : " ";
      message += "#[for_target_feature(" + syntax::quote_string(feature) + ")]";
      first = false;
    }
  }
  return syntax::make_error(literal.span, message);
}

// Applies the `for_target_feature` markers of one item: removes the matched ones and keeps the
// item, or drops it at the first marker that the filter does not name. A marker that names a
// feature outside `every_feature` (when given) is an error.
syntax::Expected<Selection> select(const TokenBuffer& in, Item& item, const FeatureFilter& filter,
                                   const FeatureFilter* every_feature) {
  auto& attrs = item.attrs;
  for (size_t i = 0; i < attrs.size();) {
    const Attribute& a = attrs[i];
    if (a.inner || a.form != Attribute::Form::List ||
        !syntax::is_path_eq(in, a.path, "for_target_feature")) {
      ++i;
      continue;
    }
    syntax::Cursor args = syntax::Cursor::arguments(in, a.args);
    auto lit = syntax::parse_string_literal(args);
    if (!lit) return lit.error();
    if (auto s = args.check_end(); !s) return s.error();
    // A marker whose escapes the compiler rejects, and reports, has no value and selects nothing:
    // it goes and the item stays.
    if (std::optional<std::string> value = syntax::string_value(in[*lit].text)) {
      if (every_feature != nullptr && !lists_feature(*every_feature, *value)) {
        return marker_in_no_copy(in[*lit], *value);
      }
      if (!lists_feature(filter, *value)) return Selection::Drop;
    }
    attrs.erase(attrs.begin() + static_cast<std::ptrdiff_t>(i));
    item.attrs_edited = true;
  }
  return Selection::Keep;
}

void emit_head(Builder& out, const TokenBuffer& in, const Item& item, const ModuleCopy* copy) {
  const syntax::ModItem& m = *item.mod();
  for (const Attribute& a : item.attrs) out.copy(in, a.range());
  if (copy != nullptr && copy->condition) {
    out.punct('#').bracket(
        [&] { out.ident("cfg", copy->cfg_span).paren([&] { out.copy(copy->condition); }); });
  }
  out.copy(in, syntax::Range{item.after_attrs, m.name.index});
  if (copy != nullptr) {
    out.ident(copy->name, in[m.name].span);
  } else {
    out.copy(in, m.name);
  }
}

}  // namespace

void process_mod(Builder& out, const Features& features, const TokenBuffer& in, const Item& item,
                 const FeatureFilter* filter, const ModuleCopy* copy, int depth) {
  const syntax::ModItem& m = *item.mod();
  if (!m.body.group) {
    emit_head(out, in, item, copy);
    out.copy(in, m.body_tree);
    return;
  }
  if (depth > kMaxModuleDepth) {
    return emit_error(out, syntax::make_error(item_span(in, item), msg::kNestedTooDeeply));
  }
  auto items = syntax::parse_items(syntax::body_items(in, m.body));
  if (!items) return emit_error(out, items.error());

  // Selection runs first: its errors replace the whole module.
  std::vector<bool> keep(items->size(), true);
  if (filter != nullptr) {
    for (size_t i = 0; i < items->size(); ++i) {
      Item& member = (*items)[i];
      if (member.kind == syntax::ItemKind::Raw) {
        return emit_error(out, syntax::make_error(item_span(in, item), msg::kUnsupported));
      }
      auto selected = select(in, member, *filter, copy != nullptr ? copy->every_feature : nullptr);
      if (!selected) return emit_error(out, selected.error());
      keep[i] = *selected == Selection::Keep;
    }
  }
  emit_head(out, in, item, copy);
  out.regroup(in, m.body.group, [&] {
    for (const Attribute& a : m.body.inner_attrs) out.copy(in, a.range());
    for (size_t i = 0; i < items->size(); ++i) {
      if (keep[i]) process_item(out, features, in, (*items)[i], false, depth + 1);
    }
  });
}

}  // namespace utf::rewrite
