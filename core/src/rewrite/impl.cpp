// Rewriting an impl block: each method with a body goes through the function rewrite.
#include "messages.h"
#include "rewrite/rewrite.h"

namespace utf::rewrite {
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
      // A marker on an item of an impl block stands where no module copy reads it.
      if (auto marked = reject_marker(in, member.attrs); !marked) {
        emit_error(out, names, marked.error());
      } else if (member.kind == syntax::ItemKind::Function) {
        emit_if_failed(out, names,
                       process_function(out, names, features, in, member, member.attrs, &item));
      } else {
        emit_unchanged(out, in, member, member.attrs);
      }
    }
  });
  return syntax::Status::success();
}

}  // namespace utf::rewrite
