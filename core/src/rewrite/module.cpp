// Rewriting a module: every item inside, with the feature filter of a specialised copy applied.
#include "messages.h"
#include "rewrite/rewrite.h"
#include "syntax/literal.h"

namespace utf::rewrite {
namespace {

using syntax::Attribute;

// Modules nested deeper than this are reported instead of rewritten, so the stack stays bounded.
constexpr int kMaxModuleDepth = 256;

// The error of a marker whose feature no copy names, at its literal.
syntax::Error marker_in_no_copy(const syntax::Token& literal, Str value) {
  Text message(msg::kMarkerInNoFeatureSet);
  if (value.find(',') != value.npos) {
    message += msg::kMarkerNamesOneFeature;
    bool first = true;
    for (const Text& feature : named_features(value)) {
      message += first ? "" : " ";
      message += "#[for_target_feature(";
      message += syntax::quote_string(feature);
      message += ")]";
      first = false;
    }
  }
  return syntax::make_error(literal.span, message);
}

// An item that a feature filter keeps, by its place in the body, with the outer attributes it
// keeps: all but its markers.
struct KeptItem {
  size_t item;
  List<Attribute> attrs;
};

// The edit distance of two short texts (insertions, deletions, substitutions), or more than
// `limit` when it exceeds it: what tells a misspelled marker.
size_t edit_distance(Str a, Str b, size_t limit) {
  if (a.size() > b.size() + limit || b.size() > a.size() + limit || b.size() > 63) {
    return limit + 1;
  }
  size_t row[64];
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const size_t replace = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = replace < above + 1 ? replace : above + 1;
      if (row[j - 1] + 1 < row[j]) row[j] = row[j - 1] + 1;
      diagonal = above;
    }
  }
  return row[b.size()];
}

// An attribute written as a marker, but misspelled (`for_target_featrue`): one identifier, not
// the marker's nor a raw one (`r#for_target_feature` names no marker, as `a::for_target_feature`),
// within two edits of it.
bool is_misspelled_marker(const TokenBuffer& in, const Attribute& a) {
  if (a.inner || a.path.end != a.path.begin + 1 ||
      in[a.path.begin].kind != syntax::TokenKind::Ident) {
    return false;
  }
  const Str name = in[a.path.begin].text;
  return name != "for_target_feature" && name.substr(0, 2) != "r#" &&
         edit_distance(name, "for_target_feature", 2) <= 2;
}

// Whether the filter keeps `item`, with the outer attributes it keeps (all but its markers) in
// `kept`: not when a marker names a feature outside the filter. A marker that names a feature
// outside `every_feature` (when given), one that is not written as a marker, and a misspelled one
// are errors, each reported.
syntax::Expected<bool> select(const TokenBuffer& in, const Item& item, const FeatureFilter& filter,
                              const FeatureFilter* every_feature, List<Attribute>& kept) {
  bool stays = true;
  syntax::Status refused;
  for (const Attribute& a : item.attrs) {
    if (is_misspelled_marker(in, a)) {
      syntax::add_error(refused,
                        syntax::make_error(in[a.path.begin].span,
                                           concat({msg::kUnknownMarker, in[a.path.begin].text,
                                                   msg::kDidYouMeanMarker})));
      continue;
    }
    if (!is_marker(in, a)) {
      kept.push_back(a);
      continue;
    }
    if (a.form != Attribute::Form::List) {
      syntax::add_error(refused, syntax::make_error(in[a.pound].span, msg::kMarkerForm));
      continue;
    }
    syntax::Cursor args = syntax::Cursor::arguments(in, a.args);
    auto lit = syntax::parse_string_literal(args);
    if (!lit) {
      syntax::add_error(refused, utf::move(lit.error()));
      continue;
    }
    if (auto s = args.check_end(); !s) {
      syntax::add_error(refused, utf::move(s.error()));
      continue;
    }
    // A marker whose escapes the compiler rejects, and reports, has no value and selects nothing:
    // it goes and the item stays.
    if (Text value; syntax::string_value(in[*lit].text, value)) {
      if (every_feature != nullptr && !lists_feature(*every_feature, value)) {
        syntax::add_error(refused, marker_in_no_copy(in[*lit], value));
        continue;
      }
      if (!lists_feature(filter, value)) stays = false;
    }
  }
  if (!refused) return utf::move(refused.error());
  return stays;
}

// A module body as its rewrite writes it: its items, and the ones that stay (all of them without
// a filter).
struct BodyPlan {
  List<Item> items;
  List<KeptItem> kept;
};

// Parses the body of `module` and applies the filter, when given; every error here replaces the
// whole module.
syntax::Expected<BodyPlan> plan_body(const TokenBuffer& in, const Item& module,
                                     const FeatureFilter* filter,
                                     const FeatureFilter* every_feature, int depth) {
  if (depth > kMaxModuleDepth)
    return syntax::make_error(item_span(in, module), msg::kNestedTooDeeply);
  auto items = syntax::parse_items(syntax::body_items(in, module.mod()->body));
  if (!items) return items.error();
  BodyPlan plan;
  plan.items = utf::move(*items);
  if (filter == nullptr) {
    for (size_t i = 0; i < plan.items.size(); ++i) {
      const List<Attribute>& attrs = plan.items[i].attrs;
      plan.kept.emplace_back(KeptItem{i, {}}).attrs.append(attrs.begin(), attrs.end());
    }
    return plan;
  }
  // Every marker error of the body is reported; together they replace the module.
  syntax::Status refused;
  bool raw_refused = false;
  for (size_t i = 0; i < plan.items.size(); ++i) {
    const Item& member = plan.items[i];
    if (member.kind == syntax::ItemKind::Raw) {
      // At the module, once: a function without a body has no attributes to point at.
      if (!raw_refused) {
        syntax::add_error(refused,
                          syntax::make_error(item_span(in, module), msg::kSpecializedBodiless));
      }
      raw_refused = true;
      continue;
    }
    List<Attribute> attrs;
    auto stays = select(in, member, *filter, every_feature, attrs);
    if (!stays) {
      syntax::add_error(refused, utf::move(stays.error()));
      continue;
    }
    if (*stays) plan.kept.push_back(KeptItem{i, utf::move(attrs)});
  }
  if (!refused) return utf::move(refused.error());
  return plan;
}

void emit_head(Builder& out, const Features& features, const TokenBuffer& in, const Item& item,
               Attributes attrs, const ModuleCopy* copy) {
  const syntax::ModItem& m = *item.mod();
  for (const Attribute& a : attrs) out.copy(in, a.range());
  if (copy != nullptr && copy->condition) {
    out.punct('#').bracket(
        [&] { out.ident("cfg", features.span()).paren([&] { out.copy(copy->condition); }); });
  }
  out.copy(in, syntax::Range{item.after_attrs, m.name.index});
  if (copy != nullptr) {
    out.ident(copy->name, in[m.name].span);
  } else {
    out.copy(in, m.name);
  }
}

// Writes the module as the planned way of process_mod does, but rewrites each item of the body
// as soon as it is parsed: its tokens are then still in the cache when the rewrite reads them,
// and no list of all the body's items is kept. Returns false, with the output and the input's
// requests as they were, when the body has a problem that replaces the whole module (a parse
// error anywhere, or a filter error): the planned way then reports the problem it finds first.
// The requests come out in the planned way's order too: the ones that parsing and filtering make
// come before the ones that rewriting makes (each item reads only its own tokens, so the two
// never name the same group).
bool stream_body(Builder& out, Names& names, const Features& features, const TokenBuffer& in,
                 const Item& item, Attributes attrs, const FeatureFilter* filter,
                 const ModuleCopy* copy, int depth) {
  const syntax::ModItem& m = *item.mod();
  const Builder::Mark start = out.mark();
  // The run's list of requests; a buffer without one has no opaque groups, so nothing is asked.
  syntax::Requests none;
  syntax::Requests& asked = in.requests != nullptr ? *in.requests : none;
  const syntax::Requests::Mark requests_before = asked.mark();
  List<syntax::TokenIndex> rewrite_requests;
  const FeatureFilter* every_feature = copy != nullptr ? copy->every_feature : nullptr;
  emit_head(out, features, in, item, attrs, copy);
  const syntax::Token& open = in[m.body.group];
  const uint32_t group = out.begin_group(open.delim, open.span, open.group_span);
  for (const Attribute& a : m.body.inner_attrs) out.copy(in, a.range());
  bool whole = true;
  List<Attribute> kept;
  for (syntax::Cursor c = syntax::body_items(in, m.body); !c.end();) {
    auto member = syntax::parse_item(c);
    if (!member) {
      whole = false;
      break;
    }
    Attributes member_attrs = member->attrs;
    if (filter != nullptr) {
      if (member->kind == syntax::ItemKind::Raw) {
        whole = false;
        break;
      }
      kept.clear();
      const syntax::Requests::Mark requests_at = asked.mark();
      auto stays = select(in, *member, *filter, every_feature, kept);
      // A filter that reads into a group sent without its contents is rare: the planned way
      // keeps its requests in order.
      if (!stays || asked.asked_since(requests_at)) {
        whole = false;
        break;
      }
      if (!*stays) continue;
      member_attrs = kept;
    }
    const syntax::Requests::Mark requests_at = asked.mark();
    emit_if_failed(out, names,
                   process_item(out, names, features, in, *member, member_attrs, false, depth + 1));
    asked.take_since(requests_at, rewrite_requests);
  }
  if (!whole) {
    out.rewind(start);
    asked.rewind(requests_before);
    return false;
  }
  out.end_group(group, in[open.partner].span);
  for (syntax::TokenIndex r : rewrite_requests) in.request_contents(r);
  return true;
}

}  // namespace

syntax::Status process_mod(Builder& out, Names& names, const Features& features,
                           const TokenBuffer& in, const Item& item, Attributes attrs,
                           const FeatureFilter* filter, const ModuleCopy* copy, int depth) {
  const syntax::ModItem& m = *item.mod();
  if (!m.body.group) {
    emit_head(out, features, in, item, attrs, copy);
    out.copy(in, m.body_tree);
    return syntax::Status::success();
  }
  if (depth <= kMaxModuleDepth &&
      stream_body(out, names, features, in, item, attrs, filter, copy, depth)) {
    return syntax::Status::success();
  }
  // The planned way: for a body too deep or with a problem that replaces the module, which the
  // plan reports, and for a filter that read into a group sent without its contents.
  auto plan = plan_body(in, item, filter, copy != nullptr ? copy->every_feature : nullptr, depth);
  if (!plan) return utf::move(plan.error());
  emit_head(out, features, in, item, attrs, copy);
  out.regroup(in, m.body.group, [&] {
    for (const Attribute& a : m.body.inner_attrs) out.copy(in, a.range());
    for (const KeptItem& k : plan->kept) {
      emit_if_failed(
          out, names,
          process_item(out, names, features, in, plan->items[k.item], k.attrs, false, depth + 1));
    }
  });
  return syntax::Status::success();
}

}  // namespace utf::rewrite
