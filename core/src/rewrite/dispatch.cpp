// The `unsafe_target_feature` entry and the dispatch of one item by its kind.
#include <initializer_list>

#include "base/list.h"
#include "entry.h"
#include "messages.h"
#include "rewrite/rewrite.h"
#include "syntax/literal.h"

namespace utf {
namespace rewrite {
namespace {

using syntax::Attribute;
using syntax::Cursor;
using syntax::Range;

bool names_an_attribute_macro(const TokenBuffer& in, Range path) {
  return syntax::is_path_last(in, path, "unsafe_target_feature") ||
         syntax::is_path_last(in, path, "unsafe_target_feature_specialize");
}

// One of this crate's attributes, also as an attribute that a `cfg_attr` may add: any path in
// the `cfg_attr` after its condition, at any depth of its groups, whose last segment names one. A
// worklist of scopes replaces recursion, so nesting depth costs no stack.
bool is_attribute_macro(const TokenBuffer& in, const Attribute& a) {
  if (names_an_attribute_macro(in, a.path)) return true;
  if (a.form != Attribute::Form::List || !syntax::is_path_eq(in, a.path, "cfg_attr")) return false;
  const Cursor args = Cursor::arguments(in, a.args);
  List<Cursor> scopes{
      args.skip_until([](const Cursor& c, int) { return static_cast<bool>(c.punct(',')); })};
  while (!scopes.empty()) {
    Cursor c = scopes.back();
    scopes.pop_back();
    while (!c.end()) {
      const syntax::Step tree = c.tree();
      if (const syntax::Step group = c.group()) {
        scopes.push_back(Cursor::arguments(in, group.token));
      } else if (const syntax::Step name = c.ident();
                 name && !name.rest.path_sep() &&
                 names_an_attribute_macro(in, in.tree(name.token))) {
        return true;
      }
      c = tree.rest;
    }
  }
  return false;
}

}  // namespace

syntax::Status reject_stacked_attribute(const TokenBuffer& in, const Item& item, Attributes attrs) {
  Attributes inner;
  if (item.impl()) inner = item.impl()->body.inner_attrs;
  if (item.mod()) inner = item.mod()->body.inner_attrs;
  for (Attributes list : {attrs, inner}) {
    for (const Attribute& a : list) {
      if (is_attribute_macro(in, a)) return syntax::make_error(in[a.pound].span, msg::kUnsupported);
    }
  }
  return syntax::Status::success();
}

syntax::Status process_item(Builder& out, Names& names, const Features& features,
                            const TokenBuffer& in, const Item& item, Attributes attrs, bool strict,
                            int depth) {
  if (item.kind == syntax::ItemKind::Impl || item.kind == syntax::ItemKind::Module) {
    UTF_TRY(reject_stacked_attribute(in, item, attrs));
  }
  switch (item.kind) {
    case syntax::ItemKind::Function:
      return process_function(out, names, features, in, item, attrs, nullptr);
    case syntax::ItemKind::Impl:
      return process_impl(out, names, features, in, item, attrs);
    case syntax::ItemKind::Module:
      return process_mod(out, names, features, in, item, attrs, nullptr, nullptr, depth);
    case syntax::ItemKind::Other:
    case syntax::ItemKind::Raw:
      break;
  }
  if (strict) return syntax::make_error(item_span(in, item), msg::kUnsupported);
  emit_unchanged(out, in, item, attrs);
  return syntax::Status::success();
}

}  // namespace rewrite

namespace {

// The attribute's argument: exactly one string literal.
syntax::Expected<syntax::TokenIndex> parse_feature_literal(const syntax::TokenBuffer& attr) {
  syntax::Cursor args = syntax::Cursor::top_level(attr, 0, attr.size());
  auto lit = syntax::parse_string_literal(args);
  if (!lit) return lit.error();
  UTF_TRY(args.check_end());
  return *lit;
}

// The annotated item: exactly one item.
syntax::Expected<syntax::Item> parse_whole_item(const syntax::TokenBuffer& item) {
  syntax::Cursor c = syntax::Cursor::top_level(item, 0, item.size());
  auto parsed = syntax::parse_item(c);
  if (!parsed) return parsed.error();
  UTF_TRY(c.check_end());
  return utf::move(*parsed);
}

}  // namespace

syntax::TokenBuffer expand_target_feature(const syntax::TokenBuffer& attr,
                                          const syntax::TokenBuffer& item,
                                          syntax::CopiedGroups copied) {
  auto lit = parse_feature_literal(attr);
  if (!lit) return rewrite::error_output(lit.error());
  // A literal whose escapes the compiler rejects has no value: the compiler reports it, and the
  // item stays as written, so that no error of the rewrite, nor a missing item, adds to that one.
  if (Text value; !syntax::string_value(attr[*lit].text, value)) {
    syntax::Builder out(copied);
    out.copy(item, syntax::Range{0, item.size()});
    return out.take();
  }
  auto parsed = parse_whole_item(item);
  if (!parsed) return rewrite::error_output(parsed.error());
  syntax::Builder out(copied);
  rewrite::Names names;
  // The rewrite adds a few tokens per function to the item's own: about 35 to a function of 50
  // (with its body), so that half the item's size again covers a module of small functions
  // without the output growing, which would copy it once more.
  out.reserve(size_t{item.size()} * 3 / 2 + 64);
  auto rewritten = rewrite::process_item(out, names, rewrite::Features{{&attr, attr.tree(*lit)}},
                                         item, *parsed, parsed->attrs, true, 0);
  if (!rewritten) return rewrite::error_output(rewritten.error());
  return rewrite::finish(out, names);
}

}  // namespace utf
