#include "rewrite/local_trait.h"

#include "syntax/scan.h"

namespace utf::rewrite {
namespace {

using syntax::FnItem;
using syntax::Range;
using syntax::TokenKind;

// The path of the trait [begin, end) without its generic arguments, looking through the invisible
// groups of a macro's `$trait:path`; empty when no such path can be written.
std::vector<uint32_t> path_for_use(const TokenBuffer& in, uint32_t first, uint32_t last) {
  const auto [begin, end] = syntax::look_through(in, Range{first, last});
  std::vector<uint32_t> path;
  for (uint32_t i = begin; i < end;) {
    if (in[i].kind == TokenKind::Ident) {
      path.push_back(i++);
    } else if (syntax::is_path_sep(in, i, end)) {
      if (i + 2 < end && in.is_punct(i + 2, '<')) {
        i += 2;  // `::<`: the arguments follow
        continue;
      }
      path.push_back(i++);
      path.push_back(i++);
    } else if (in.is_punct(i, '<')) {
      syntax::AngleDepth depth{i};
      for (; i < end; i = in.next(i)) {
        depth.step(in, i);
        if (depth.depth == 0) break;
      }
      ++i;
    } else if (in.is_open(i, syntax::Delim::Paren)) {
      break;  // `Fn(A) -> B`: the rest is arguments
    } else {
      return {};
    }
  }
  return path;
}

// `Self` at `i` is a generic argument or an element of a tuple or array type (`Option<Self>`,
// `(Self, u8)`, `Item = Self`), which needs `Self: Sized`; not behind `&`, `&'a`, `&mut`,
// `*const` or `*mut`, and not a whole parameter or return type.
bool self_needs_sized(const TokenBuffer& in, uint32_t i, uint32_t first) {
  uint32_t j = i;
  if (j > first && (in.is_ident(j - 1, "mut") || in.is_ident(j - 1, "const"))) --j;
  if (j > first + 1 && in.is_punct(j - 2, '\'') && in[j - 1].kind == TokenKind::Ident) j -= 2;
  if (j > first && (in.is_punct(j - 1, '&') || in.is_punct(j - 1, '*'))) return false;
  const syntax::Token& p = in[i - 1];
  return p.kind == TokenKind::Open ||
         (p.kind == TokenKind::Punct && (p.ch == '<' || p.ch == ',' || p.ch == '='));
}

}  // namespace

// A `use` path resolves from the crate root in edition 2015 and from the current scope since 2018,
// where the impl header's path resolves in every edition. So a relative path gets call-site
// resolution (the macro's edition) at the user's tokens; a path that starts with `::` or `$crate`
// keeps its own spans, which give it the meaning it has in the impl header.
void emit_use_path(Builder& out, const TokenBuffer& in, const std::vector<uint32_t>& path) {
  if (path.empty()) return;
  if (in.is_punct(path[0], ':') || in.is_ident(path[0], "$crate")) {
    for (uint32_t i : path) out.copy(in, i);
    return;
  }
  for (uint32_t i : path) {
    const syntax::Token& t = in[i];
    const syntax::SpanId span = syntax::call_site_at(t.span);
    if (t.kind == TokenKind::Ident) {
      out.ident(t.text, span);
    } else {
      out.punct(t.ch, t.joint, span);
    }
  }
}

// Three things the impl block gave the inner function:
// - the impl's trait in scope for method calls (`self.0.fmt(f)` inside `impl fmt::Debug`): the
//   wrapper's body imports it (`use PATH as _;`, the path without generic arguments);
// - the trait's associated items behind `Self::` (`Option<Self::Item>`): the local trait takes the
//   trait as a supertrait when the function names `Self::`, unless the trait's arguments elide a
//   lifetime, which a supertrait cannot;
// - `Self: Sized`, which a type such as `Result<Self, E>` needs in the local trait's declaration:
//   the local trait takes `Sized` as a supertrait when the signature has `Self` as a generic
//   argument or element type (`self_needs_sized`), unless the self type is a trait object, a slice
//   or `str`.
LocalTrait local_trait(const TokenBuffer& in, const syntax::ImplItem& impl, const FnItem& fn) {
  LocalTrait t;
  uint32_t body_end = in[fn.body].partner;
  for (uint32_t i = fn.fn_kw; i < fn.body && !t.sized; ++i) {
    t.sized = in.is_ident(i, "Self") && !syntax::is_path_sep(in, i + 1, body_end) &&
              self_needs_sized(in, i, fn.fn_kw);
  }
  Range part = impl.trait_part;  // `!`, the path, `for`
  if (!part.empty() && !in.is_punct(part.begin, '!')) {
    uint32_t end = part.end - 1;
    t.use_path = path_for_use(in, part.begin, end);
    bool names_self = false;
    for (uint32_t i = fn.fn_kw; i + 2 < body_end && !names_self; ++i) {
      names_self = in.is_ident(i, "Self") && syntax::is_path_sep(in, i + 1, body_end);
    }
    bool elides = false;
    for (uint32_t i = part.begin; i < end && !elides; ++i) {
      elides = (in.is_punct(i, '&') && !in.is_punct(i + 1, '\'') && !in.is_punct(i + 1, '&')) ||
               (in.is_punct(i, '\'') && in.is_ident(i + 1, "_"));
    }
    if (names_self && !elides) t.bound = {part.begin, end};
  }
  // A trait's type parameters default to `Self` (`Add<Rhs = Self>`), which needs `Self: Sized`.
  t.sized = t.sized || !t.bound.empty();
  uint32_t self_first = impl.self_type.begin;
  if (in.is_ident(self_first, "dyn") || in.is_ident(self_first, "str") ||
      in.is_open(self_first, syntax::Delim::Bracket)) {
    t.sized = false;
  }
  return t;
}

}  // namespace utf::rewrite
