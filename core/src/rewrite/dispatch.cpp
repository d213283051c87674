// The `unsafe_target_feature` entry and the dispatch of one item by its kind.
#include "entry.h"
#include "messages.h"
#include "rewrite/rewrite.h"

namespace utf {
namespace rewrite {

void process_item(Builder& out, const Features& features, const TokenBuffer& in, Item& item,
                  bool strict, int depth) {
  switch (item.kind) {
    case syntax::ItemKind::Function:
      return process_function(out, features, in, item, nullptr);
    case syntax::ItemKind::Impl:
      return process_impl(out, features, in, item);
    case syntax::ItemKind::Module:
      return process_mod(out, features, in, item, nullptr, nullptr, depth);
    case syntax::ItemKind::Other:
    case syntax::ItemKind::Raw:
      break;
  }
  if (strict) return emit_error(out, syntax::make_error(item_span(in, item), msg::kUnsupported));
  emit_unchanged(out, in, item);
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
  rewrite::process_item(out, rewrite::Features{&attr, *lit}, item, *parsed, true, 0);
  return out.take();
}

}  // namespace utf
