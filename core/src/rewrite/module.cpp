// Rewriting a module: every item inside, with the feature filter of a specialised copy applied.
#include <optional>
#include <string>

#include "messages.h"
#include "rewrite/rewrite.h"
#include "syntax/literal.h"

namespace utf::rewrite {
namespace {

using syntax::Attribute;
using syntax::kNone;

// Modules nested deeper than this are reported instead of rewritten, so the stack stays bounded.
constexpr int kMaxModuleDepth = 256;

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

// An item that a feature filter keeps, with the outer attributes it keeps: all but its markers.
struct KeptItem {
  const Item* item;
  std::vector<Attribute> attrs;
};

// The keep-list of one item under the `for_target_feature` markers: its attributes without the
// matched markers, or nothing when a marker names a feature outside the filter. A marker that
// names a feature outside `every_feature` (when given) is an error.
syntax::Expected<std::optional<KeptItem>> select(const TokenBuffer& in, const Item& item,
                                                 const FeatureFilter& filter,
                                                 const FeatureFilter* every_feature) {
  KeptItem kept{&item, {}};
  for (const Attribute& a : item.attrs) {
    if (a.inner || a.form != Attribute::Form::List ||
        !syntax::is_path_eq(in, a.path, "for_target_feature")) {
      kept.attrs.push_back(a);
      continue;
    }
    syntax::Cursor args = syntax::Cursor::arguments(in, a.args);
    auto lit = args.parse_string_literal();
    if (!lit) return lit.error();
    if (auto e = args.check_end()) return *e;
    // A marker whose escapes the compiler rejects, and reports, has no value and selects nothing:
    // it goes and the item stays.
    if (std::optional<std::string> value = syntax::string_value(in[*lit].text)) {
      if (every_feature != nullptr && !lists_feature(*every_feature, *value)) {
        return marker_in_no_copy(in[*lit], *value);
      }
      if (!lists_feature(filter, *value)) return std::optional<KeptItem>();
    }
  }
  return std::optional<KeptItem>(std::move(kept));
}

// The keep-list of a module body under a feature filter: the items that stay, in order. Its errors
// replace the whole module.
syntax::Expected<std::vector<KeptItem>> select_items(const TokenBuffer& in, const Item& module,
                                                     const std::vector<Item>& items,
                                                     const FeatureFilter& filter,
                                                     const FeatureFilter* every_feature) {
  std::vector<KeptItem> kept;
  for (const Item& member : items) {
    if (member.kind == syntax::ItemKind::Raw) {
      return syntax::make_error(item_span(in, module), msg::kUnsupported);
    }
    auto selected = select(in, member, filter, every_feature);
    if (!selected) return selected.error();
    if (*selected) kept.push_back(std::move(**selected));
  }
  return kept;
}

void emit_head(Builder& out, const TokenBuffer& in, const Item& item, Attributes attrs,
               const ModuleCopy* copy) {
  const syntax::ModItem& m = *item.mod;
  for (const Attribute& a : attrs) out.copy(in, a.range());
  if (copy != nullptr && copy->condition_buffer != nullptr) {
    out.punct('#').bracket([&] {
      out.ident("cfg", copy->cfg_span).paren([&] { out.copy(*copy->condition_buffer, copy->condition); });
    });
  }
  out.copy(in, syntax::Range{item.after_attrs, m.name});
  if (copy != nullptr) {
    out.ident(copy->name, in[m.name].span);
  } else {
    out.copy(in, m.name);
  }
}

}  // namespace

void process_mod(Builder& out, const Features& features, const TokenBuffer& in, const Item& item,
                 Attributes attrs, const FeatureFilter* filter, const ModuleCopy* copy, int depth) {
  const syntax::ModItem& m = *item.mod;
  if (m.body == kNone) {
    emit_head(out, in, item, attrs, copy);
    out.copy(in, m.body_tree);
    return;
  }
  if (depth > kMaxModuleDepth) {
    return emit_error(out, syntax::make_error(item_span(in, item), msg::kNestedTooDeeply));
  }
  syntax::Cursor body = syntax::Cursor::inside(in, m.body);
  body.seek(m.body_items);
  auto items = syntax::parse_items(body);
  if (!items) return emit_error(out, items.error());

  // Selection runs first: its errors replace the whole module.
  std::vector<KeptItem> kept;
  if (filter != nullptr) {
    auto selected =
        select_items(in, item, *items, *filter, copy != nullptr ? copy->every_feature : nullptr);
    if (!selected) return emit_error(out, selected.error());
    kept = std::move(*selected);
  }
  emit_head(out, in, item, attrs, copy);
  out.regroup(in, m.body, [&] {
    out.copy(in, syntax::Range{m.body + 1, m.body_items});
    if (filter == nullptr) {
      for (const Item& member : *items) {
        process_item(out, features, in, member, member.attrs, false, depth + 1);
      }
    } else {
      for (const KeptItem& k : kept) {
        process_item(out, features, in, *k.item, k.attrs, false, depth + 1);
      }
    }
  });
}

}  // namespace utf::rewrite
