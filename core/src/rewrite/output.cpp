// Output pieces shared by the rewriters.
#include "rewrite/rewrite.h"

namespace utf::rewrite {

// The path resolves as written at the call site, in the macro's edition: `::core` names the crate
// `core` in every edition of the user's crate, where a user token's span would make it the crate
// root's `core` in 2015. Its location is the user's token, where the message points. The further
// messages of the error follow, one invocation each.
void emit_error(Builder& out, Names& names, const syntax::Error& error) {
  Str message = names.string_literal(error.message);
  const syntax::SpanId path = syntax::call_site_at(error.start);
  out.colons(path).ident("core", path).colons(path);
  out.ident("compile_error", path).punct('!', false, path);
  out.group(
      syntax::Delim::Brace, [&] { out.literal(message, error.end); }, error.end, error.end,
      error.end);
  for (const syntax::Error& more : error.also) emit_error(out, names, more);
}

TokenBuffer error_output(const syntax::Error& error) {
  Builder out;
  Names names;
  emit_error(out, names, error);
  return finish(out, names);
}

TokenBuffer finish(Builder& out, Names& names) {
  TokenBuffer result = out.take();
  names.hand_over(result);
  return result;
}

void emit_unchanged(Builder& out, const TokenBuffer& in, const Item& item, Attributes attrs) {
  // `attrs` is a sub-list of the item's own: of equal length, it is all of them.
  if (attrs.size() == item.attrs.size()) {
    out.copy(in, item.outer);
    return;
  }
  for (const syntax::Attribute& a : attrs) out.copy(in, a.range());
  out.copy(in, syntax::Range{item.after_attrs, item.range.end});
}

// `enable = "..."` carries the literal's span: the compiler's error about a feature it does not
// know points at that meta item, so at the user's string rather than at the whole attribute.
void emit_target_feature(Builder& out, const Features& features) {
  out.punct('#').bracket([&] {
    out.ident("target_feature").paren([&] {
      out.ident("enable", features.span()).punct('=', false, features.span());
      out.copy(features.literal);
    });
  });
}

syntax::SpanId tree_span(const TokenBuffer& in, syntax::TokenIndex i) {
  return in[i].kind == syntax::TokenKind::Open ? in[i].group_span : in[i].span;
}

syntax::SpanId item_span(const TokenBuffer& in, const Item& item) {
  return tree_span(in, item.outer.first());
}

}  // namespace utf::rewrite
