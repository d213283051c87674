// Rewriting an impl block: each method with a body goes through the function rewrite.
#include "messages.h"
#include "rewrite/rewrite.h"

namespace utf::rewrite {
namespace {

// A member that is not rewritten, as written; one with a `for_target_feature` marker, which no
// module copy reads inside an impl block, is an error instead.
syntax::Status emit_unmarked(Builder& out, const TokenBuffer& in, const Item& member) {
  for (const syntax::Attribute& a : member.attrs) {
    if (is_marker(in, a)) return syntax::make_error(in[a.pound].span, msg::kMisplacedMarker);
  }
  emit_unchanged(out, in, member, member.attrs);
  return syntax::Status::success();
}

}  // namespace

syntax::Status process_impl(Builder& out, Names& names, const Features& features,
                            const TokenBuffer& in, const Item& item, Attributes attrs) {
  const syntax::ImplItem& impl = *item.impl();
  if (impl.default_kw) {
    return syntax::make_error(in[impl.default_kw].span, msg::kUnsupportedDefaultImpl);
  }
  if (impl.unsafe_kw)
    return syntax::make_error(in[impl.unsafe_kw].span, msg::kUnsupportedUnsafeImpl);
  auto items = syntax::parse_items(syntax::body_items(in, impl.body));
  if (!items) return utf::move(items.error());

  // A `default fn` rejects the whole impl block, whatever precedes it; each one is reported.
  syntax::Status refused;
  for (const Item& member : *items) {
    if (member.kind == syntax::ItemKind::Function && member.fn()->default_kw) {
      syntax::add_error(refused, syntax::make_error(in[member.fn()->default_kw].span,
                                                    msg::kUnsupportedDefaultFn));
    }
  }
  if (!refused) return refused;
  for (const syntax::Attribute& a : attrs) out.copy(in, a.range());
  out.copy(in, syntax::Range{item.after_attrs, impl.body_tree.begin});
  out.regroup(in, impl.body.group, [&] {
    for (const syntax::Attribute& a : impl.body.inner_attrs) out.copy(in, a.range());
    for (const Item& member : *items) {
      if (member.kind == syntax::ItemKind::Function) {
        emit_if_failed(out, names,
                       process_function(out, names, features, in, member, member.attrs, &item));
      } else {
        emit_if_failed(out, names, emit_unmarked(out, in, member));
      }
    }
  });
  return syntax::Status::success();
}

}  // namespace utf::rewrite
