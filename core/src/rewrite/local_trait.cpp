#include "rewrite/local_trait.h"

#include "base/ordered.h"
#include "base/utility.h"
#include "syntax/scan.h"

namespace utf::rewrite {
namespace {

using syntax::Cursor;
using syntax::Delim;
using syntax::Range;
using syntax::Step;
using syntax::Token;
using syntax::TokenKind;
using Edit = LocalTrait::Edit;
using Mode = LocalTrait::Mode;

// The path of the trait [begin, end) without its generic arguments, looking through the invisible
// groups of a macro's `$trait:path`; empty when no such path can be written.
List<uint32_t> path_for_use(const TokenBuffer& in, uint32_t first, uint32_t last) {
  Cursor c = Cursor::over(in, syntax::look_through(in, Range{first, last}));
  List<uint32_t> path;
  while (!c.end()) {
    if (const Step name = c.ident()) {
      path.push_back(name.token.index);
      c = name.rest;
    } else if (const Step sep = c.path_sep()) {
      // `::<`: the arguments follow
      if (!sep.rest.punct('<')) {
        for (uint32_t i = sep.token.index; i < sep.rest.pos(); ++i) path.push_back(i);
      }
      c = sep.rest;
    } else if (c.punct('<')) {
      const Step args = c.angle_args();
      c = args ? args.rest : c.at_end();
    } else if (c.group(Delim::Paren)) {
      break;  // `Fn(A) -> B`: the rest is arguments
    } else {
      return {};
    }
  }
  return path;
}

// The parentheses after token `before` hold the inputs of `Fn(..)` sugar or of a function pointer
// type, whose elided lifetimes belong to the function, not to the impl.
bool opens_fn_inputs(const TokenBuffer& in, syntax::TokenIndex before) {
  if (!before) return false;
  const Token& t = in[before];
  return t.kind == TokenKind::Ident && t.text != "mut" && t.text != "const" && t.text != "dyn" &&
         t.text != "impl";
}

// The cursor past the type at `at`: the type ends at `,`, `;`, `=`, `+`, `as` or a closing `>` at
// its own angle depth, or with the scope.
Cursor skip_type(const Cursor& at) {
  return at.skip_until([](const Cursor& c, int depth) {
    return depth == 0 && (c.punct(',') || c.punct(';') || c.punct('=') || c.punct('+') ||
                          c.ident("as") || c.close_angle());
  });
}

// Past `-> Type` at `at`, the output of `Fn(..)` sugar or a function pointer type; `at` itself
// when no `->` follows.
Cursor skip_fn_output(const Cursor& at) {
  const Step arrow = at.arrow();
  return arrow ? skip_type(arrow.rest) : at;
}

// Walks the impl-header type or path [r) and calls `visit(at)` on each token outside a group's
// delimiters, with `at` a cursor at the token over the rest of the group it is in; `visit` returns
// the cursor the walk goes on from. It passes over what is not a type of the header: const blocks,
// array lengths and the arguments of macro calls, and, unless `fn_types`, the inputs and output of
// `Fn(..)` sugar and function pointer types, whose elided lifetimes belong to the function.
template <class Visit>
void walk_header(const TokenBuffer& in, Range r, bool fn_types, Visit visit) {
  struct Scope {
    Cursor at;
    bool brackets;                // the scope is the contents of `[..]`
    syntax::TokenIndex previous;  // the token tree before `at` in the scope, if any
  };
  const Cursor header = Cursor::over(in, r);
  Scope scope{header, false, syntax::TokenIndex::None};
  List<Scope> outer;  // the scopes around `scope`, each after the group the walk entered
  for (;;) {
    Cursor& c = scope.at;
    if (c.end()) {
      if (outer.empty()) return;
      scope = outer.back();
      outer.pop_back();
      continue;
    }
    const Step tree = c.tree();
    const Token& t = in[tree.token];
    if (t.kind == TokenKind::Open && (t.delim == Delim::Brace || c.follows_macro_name(header))) {
      c = tree.rest;
    } else if (!fn_types && t.kind == TokenKind::Open && t.delim == Delim::Paren &&
               opens_fn_inputs(in, scope.previous)) {
      c = skip_fn_output(tree.rest);
    } else if (t.kind == TokenKind::Open) {
      outer.push_back({tree.rest, scope.brackets, tree.token});
      scope = {Cursor::inside(in, tree.token), t.delim == Delim::Bracket, syntax::TokenIndex::None};
      continue;
    } else if (scope.brackets && c.punct(';')) {
      c = c.at_end();  // `[T; N]`: the length is an expression
    } else {
      c = visit(static_cast<const Cursor&>(c));
    }
    scope.previous = tree.token;
  }
}

// Appends the lifetimes that the impl-header type or path [r) elides: each `&` without a lifetime
// and each `'_`.
void find_elided_lifetimes(const TokenBuffer& in, Range r, List<Edit>& edits) {
  walk_header(in, r, false, [&](const Cursor& at) {
    const Step token = at.tree();
    if (at.punct('&') && !token.rest.lifetime()) {
      edits.push_back(
          {.at = token.token.index, .end = token.rest.pos(), .kind = Edit::Kind::Lifetime});
    } else if (at.punct('\'') && token.rest.ident("_")) {
      const Cursor after = token.rest.ident("_").rest;
      edits.push_back({.at = token.token.index, .end = after.pos(), .kind = Edit::Kind::Lifetime});
      return after;
    }
    return token.rest;
  });
}

// The scans below read every token of a range, inside nested groups too: asks for the contents
// of the groups in [r) that were sent without them.
void request_groups_in(const TokenBuffer& in, Range r) {
  for (uint32_t i = r.begin; i < r.end; ++i) in.request_contents(syntax::TokenIndex(i));
}

// `<` at `i` opens `<Self>::` within [first, end): a qualified path whose type is `Self`, not the
// arguments of a path (`Vec<Self>`, `f::<Self>`).
bool opens_self_qualified_path(const TokenBuffer& in, uint32_t i, uint32_t first, uint32_t end) {
  if (!in.is_punct(i, '<') || i + 4 >= end || !in.is_ident(i + 1, "Self") ||
      !in.is_punct(i + 2, '>') || !syntax::is_path_sep(in, i + 3, end)) {
    return false;
  }
  if (i == first) return true;
  const bool after_path_sep = i >= first + 2 && syntax::is_path_sep(in, i - 2, i);
  return in[i - 1].kind != TokenKind::Ident && !after_path_sep;
}

// The edits of a signature piece [r): each `Self`, each `Self::` (noting whether it stands in an
// expression: an array length or a const block), and each precise-capturing `use<..>` bound, all
// outside the arguments of macro calls.
List<Edit> find_self_edits(const TokenBuffer& in, Range r) {
  request_groups_in(in, r);
  List<Edit> edits;
  struct Scope {
    uint32_t open;
    bool outer_expression;
  };
  List<Scope> scopes;
  bool expression = false;
  for (uint32_t i = r.begin; i < r.end; ++i) {
    const Token& t = in[i];
    const uint32_t end = scopes.empty() ? r.end : in[scopes.back().open].partner;
    if (t.kind == TokenKind::Close) {
      if (scopes.empty()) continue;  // a range that ends a group: not a piece of syntax
      expression = scopes.back().outer_expression;
      scopes.pop_back();
    } else if (syntax::opens_macro_arguments(in, i, r.begin)) {
      i = t.partner;  // the macro's input, left as written
    } else if (t.kind == TokenKind::Open) {
      scopes.push_back({i, expression});
      expression = expression || t.delim == Delim::Brace;
    } else if (in.is_punct(i, ';') && !scopes.empty() &&
               in.is_open(scopes.back().open, Delim::Bracket)) {
      expression = true;
    } else if (in.is_ident(i, "Self") && syntax::is_path_sep(in, i + 1, end)) {
      edits.push_back({.at = i,
                       .end = i + 3,
                       .self_token = i,
                       .kind = Edit::Kind::SelfPath,
                       .in_expression = expression});
      i += 2;
    } else if (opens_self_qualified_path(in, i, r.begin, end)) {
      // `<Self>::X` says what `Self::X` says.
      edits.push_back({.at = i,
                       .end = i + 5,
                       .self_token = i + 1,
                       .kind = Edit::Kind::SelfPath,
                       .in_expression = expression});
      i += 4;
    } else if (in.is_ident(i, "Self")) {
      edits.push_back({.at = i, .end = i + 1, .self_token = i, .kind = Edit::Kind::SelfType});
    } else if (in.is_ident(i, "use") && i + 1 < end && in.is_punct(i + 1, '<')) {
      uint32_t close = i + 2;
      while (close < end && !in.is_punct(close, '>')) close = in.next(close);
      if (close == end) continue;
      edits.push_back({.at = i, .end = close + 1, .kind = Edit::Kind::Capture});
      i = close;
    }
  }
  return edits;
}

// The type [r) without the invisible groups and parentheses around it.
Range look_inside(const TokenBuffer& in, Range r) {
  while (r.end - r.begin >= 2 && in[r.begin].kind == TokenKind::Open &&
         in[r.begin].partner == r.end - 1 &&
         (in[r.begin].delim == Delim::None || in[r.begin].delim == Delim::Paren)) {
    r = {r.begin + 1, r.end - 1};
  }
  return r;
}

// `?Sized` in [r) at angle depth zero, up to the first `,` there.
bool relaxes_sized(const TokenBuffer& in, Range r) {
  const Cursor stop = Cursor::over(in, r).skip_until([](const Cursor& at, int depth) {
    const Step question = at.punct('?');
    return depth == 0 && (at.punct(',') || (question && question.rest.ident("Sized")));
  });
  return static_cast<bool>(stop.punct('?'));
}

// The type parameter `name` of the impl is declared `?Sized`, in its bounds or the where clause.
bool is_relaxed_parameter(const TokenBuffer& in, const syntax::ImplItem& impl, Str name) {
  for (const syntax::GenericParam& p : impl.generics.params) {
    if (p.kind == syntax::GenericParam::Kind::Type && p.name.end == p.name.begin + 1 &&
        in[p.name.begin].text == name && relaxes_sized(in, Range{p.name.end, p.decl.end})) {
      return true;
    }
  }
  const Range w = impl.generics.where;  // `where T: ?Sized`
  for (uint32_t i = w.begin; i + 1 < w.end; i = in.next(i)) {
    if (in.is_ident(i, name) && syntax::is_lone_punct(in, i + 1, ':') &&
        relaxes_sized(in, Range{i + 2, w.end})) {
      return true;
    }
  }
  return false;
}

// The self type may be unsized, by its syntax: `str`, a slice, a trait object, or a type that
// holds a parameter declared `?Sized` (`T`, `Wrapper<T>`), also inside invisible groups or
// parentheses.
bool may_be_unsized(const TokenBuffer& in, const syntax::ImplItem& impl, Range self) {
  const Range t = look_inside(in, self);
  if (t.empty()) return false;
  if (in.is_ident(t.begin, "dyn")) return true;
  if (t.end - t.begin == 1 && in.is_ident(t.begin, "str")) return true;
  if (in.is_open(t.begin, Delim::Bracket) && in[t.begin].partner + 1 == t.end) {
    for (uint32_t i = t.begin + 1; i < in[t.begin].partner; i = in.next(i)) {
      if (in.is_punct(i, ';')) return false;  // an array
    }
    return true;
  }
  for (uint32_t i = t.begin; i < t.end; ++i) {
    if (in[i].kind == TokenKind::Ident && is_relaxed_parameter(in, impl, in[i].text)) return true;
  }
  return false;
}

// The names of the associated types that the impl body's items [r) define (`type X = ...;`).
List<Str> defined_types(const TokenBuffer& in, Range r) {
  List<Str> names;
  for (uint32_t i = r.begin; i + 1 < r.end; i = in.next(i)) {
    if (in.is_ident(i, "type") && in[i + 1].kind == TokenKind::Ident)
      names.push_back(in[i + 1].text);
  }
  return names;
}

// The names of the associated constants and functions that the impl body's items [r) define.
List<Str> defined_values(const TokenBuffer& in, Range r) {
  List<Str> names;
  for (uint32_t i = r.begin; i + 1 < r.end; i = in.next(i)) {
    if ((in.is_ident(i, "const") || in.is_ident(i, "fn")) && in[i + 1].kind == TokenKind::Ident)
      names.push_back(in[i + 1].text);
  }
  return names;
}

bool holds(const List<Str>& names, Str name) {
  for (Str n : names) {
    if (n == name) return true;
  }
  return false;
}

// The macros of the standard library, by the last segment of their path, whose expansions write
// no `Self::` path of their own: what they hold of the body's is read with the body.
bool writes_no_self_path(Str name) {
  for (Str known : {"assert",
                    "assert_eq",
                    "assert_ne",
                    "debug_assert",
                    "debug_assert_eq",
                    "debug_assert_ne",
                    "panic",
                    "unreachable",
                    "unimplemented",
                    "todo",
                    "format",
                    "format_args",
                    "print",
                    "println",
                    "eprint",
                    "eprintln",
                    "write",
                    "writeln",
                    "vec",
                    "matches",
                    "concat",
                    "stringify",
                    "line",
                    "column",
                    "file",
                    "module_path",
                    "cfg",
                    "env",
                    "option_env",
                    "include_str",
                    "include_bytes",
                    "dbg",
                    "compile_error",
                    "addr_of",
                    "addr_of_mut",
                    "is_x86_feature_detected",
                    "is_aarch64_feature_detected",
                    "macro_rules"}) {
    if (name == known) return true;
  }
  return false;
}

// Whether the body [r) of a method of the impl may name a `Self::X` type, which resolves only
// through the impl's trait: `Self::X` or `<Self>::X` where `X` is a type, or a macro call that
// may write one. Whether `X` is a type is decided by what the impl declares (`type X`, or a
// constant or function `X`), then by the syntax around the path where it shows a type (a path
// that goes on, `Self::ID::new()`; after `as` or `->`; a turbofish's argument), then by the
// naming conventions: upper camel case names a type (or an enum variant), capitals a constant,
// lower case a function.
bool body_names_self_type(const TokenBuffer& in, Range r, const syntax::ImplItem& impl) {
  // A group sent without contents that hold neither `Self` nor a macro call has nothing to find.
  for (uint32_t i = r.begin; i < r.end; ++i) {
    if (!in[i].holds_no_self_or_macro) in.request_contents(syntax::TokenIndex(i));
  }
  List<Str> types, values;
  bool read_impl = false;
  for (uint32_t i = r.begin; i < r.end; ++i) {
    if (syntax::opens_macro_arguments(in, i, r.begin) && !writes_no_self_path(in[i - 2].text))
      return true;
    uint32_t path = i;  // where the path starts: `Self` or `<`
    uint32_t x = 0;     // the name after `::`
    if (in.is_ident(i, "Self") && syntax::is_path_sep(in, i + 1, r.end) && i + 3 < r.end) {
      x = i + 3;
    } else if (opens_self_qualified_path(in, i, r.begin, r.end)) {
      x = i + 5;
    } else {
      continue;
    }
    const Token& name = in[x];
    if (name.kind != TokenKind::Ident || name.text.empty()) continue;
    if (!read_impl) {
      types = defined_types(in, impl.body.items);
      values = defined_values(in, impl.body.items);
      read_impl = true;
    }
    if (holds(types, name.text)) return true;
    if (holds(values, name.text)) continue;
    const bool goes_on = syntax::is_path_sep(in, x + 1, r.end) && x + 3 < r.end &&
                         in[x + 3].kind == TokenKind::Ident;
    const uint32_t before = path - 1;
    const bool after_as = path > r.begin && in.is_ident(before, "as");
    const bool after_arrow = path > r.begin + 1 && in.is_punct(before, '>') &&
                             in.is_punct(before - 1, '-') && in[before - 1].joint;
    const bool turbofish = path > r.begin + 2 && in.is_punct(before, '<') &&
                           syntax::is_path_sep(in, before - 2, before);
    if (goes_on || after_as || after_arrow || turbofish) return true;
    if (name.text[0] < 'A' || name.text[0] > 'Z') continue;
    bool capitals = name.text.size() > 1;
    for (char c : name.text) capitals = capitals && !(c >= 'a' && c <= 'z');
    if (!capitals) return true;
  }
  return false;
}

// A piece [r) of the signature holds a macro call, whose expansion may name a `Self::X` type.
bool holds_macro_call(const TokenBuffer& in, Range r) {
  for (uint32_t i = r.begin; i < r.end; ++i) {
    if (syntax::opens_macro_arguments(in, i, r.begin)) return true;
  }
  return false;
}

// The lifetime `'NAME` occurs in [r).
bool names_lifetime(const TokenBuffer& in, Range r, Str name) {
  for (uint32_t i = r.begin; i + 1 < r.end; ++i) {
    if (in.is_punct(i, '\'') && in.is_ident(i + 1, name)) return true;
  }
  return false;
}

// The self type [r) names a lifetime outside a reference's own (`W<'a>`, `W<'_>`, elided in
// `header`): one whose implied bounds the header's types do not show. A reference's say
// `Type: 'lt`, which the local trait states.
bool names_a_lifetime(const TokenBuffer& in, Range r, const List<Edit>& header) {
  for (const Edit& e : header) {
    if (e.kind == Edit::Kind::Lifetime && e.at >= r.begin && e.at < r.end &&
        !in.is_punct(e.at, '&')) {
      return true;
    }
  }
  for (uint32_t i = r.begin; i + 1 < r.end; ++i) {
    if (in.is_punct(i, '\'') && in[i + 1].kind == TokenKind::Ident &&
        (i == r.begin || !in.is_punct(i - 1, '&'))) {
      return true;
    }
  }
  return false;
}

// The impl's parameters, with `elided` lifetimes the header elides, can bound one another: there
// is a type parameter (`T: 'a`) or there are two lifetimes (`'b: 'a`).
bool parameters_can_bound(const syntax::Generics& generics, size_t elided) {
  size_t lifetimes = elided;
  for (const syntax::GenericParam& p : generics.params) {
    if (p.kind == syntax::GenericParam::Kind::Type) return true;
    if (p.kind == syntax::GenericParam::Kind::Lifetime) ++lifetimes;
  }
  return lifetimes >= 2;
}

}  // namespace

// A `use` path resolves from the crate root in edition 2015 and from the current scope since 2018,
// where the impl header's path resolves in every edition. So a relative path gets call-site
// resolution (the macro's edition) at the user's tokens; a path that starts with `::` or `$crate`
// keeps its own spans, which give it the meaning it has in the impl header.
void emit_use_path(Builder& out, const TokenBuffer& in, const List<uint32_t>& path) {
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

LocalTrait::LocalTrait(Names& names, const TokenBuffer& in, const syntax::ImplItem& impl,
                       const syntax::FnItem& fn)
    : in_(in), impl_(impl) {
  Range part = impl.trait_part;  // `!`, the path, `for`
  if (!part.empty() && !in.is_punct(part.begin, '!')) {
    trait_ = {part.begin, part.end - 1};
    use_path_ = path_for_use(in, trait_.begin, trait_.end);
    header_ = find_self_edits(in, trait_);  // `impl PartialEq<Self> for S`
    find_elided_lifetimes(in, trait_, header_);
  }
  find_elided_lifetimes(in, impl.self_type, header_);
  // In the order they apply. Each search lists its edits in order, so an insertion sort has
  // little to move.
  for (size_t i = 1; i < header_.size(); ++i) {
    for (size_t j = i; j > 0 && header_[j].at < header_[j - 1].at; --j) {
      utf::swap(header_[j], header_[j - 1]);
    }
  }
  for (Edit& e : header_) {
    if (e.kind != Edit::Kind::Lifetime) continue;
    e.lifetime = static_cast<uint32_t>(elided_.size());
    elided_.push_back(names.elided_lifetime(e.lifetime));
  }
  if (!trait_.empty()) find_implied_outlives(trait_);
  find_implied_outlives(impl.self_type);
  const Range self = look_inside(in, impl.self_type);
  trait_object_ = !self.empty() && in.is_ident(self.begin, "dyn");
  self_type_implies_bounds_ = !trait_object_ && names_a_lifetime(in, impl.self_type, header_) &&
                              parameters_can_bound(impl.generics, elided_.size());
  if (!fn.body.group) return;
  const List<Edit> signature = find_self_edits(in, Range{fn.fn_kw.index, fn.body.group.index});
  const bool unsized = may_be_unsized(in, impl, impl.self_type);
  if (!fn.generics.params.empty()) {
    bound_params_ = {fn.generics.params.front().decl.begin, fn.generics.params.back().decl.end};
  }
  bound_where_ = fn.generics.where;
  if (self_type_implies_bounds_) {
    find_bound_outlives(bound_params_);
    find_bound_outlives(bound_where_);
  }
  // `F: Fn() -> Option<Self>` needs `Sized` where the declaration keeps `Self`.
  for (const Edit& e : signature) {
    sized_ = sized_ || (self_type_implies_bounds_ && e.kind == Edit::Kind::SelfType &&
                        in_bounds(e.at) && !unsized);
  }
  if (trait_.empty()) return;
  bool needs = body_names_self_type(in, in.tree(fn.body.group), impl) ||
               holds_macro_call(in, Range{fn.fn_kw.index, fn.body.group.index});
  // The impl's items are read only for a method that names `Self::`: per method, they would cost
  // time quadratic in the size of an impl block of many such methods.
  for (const Edit& e : signature) {
    if (e.kind != Edit::Kind::SelfPath || e.in_expression) continue;
    if (own_types_.empty()) own_types_ = defined_types(in, impl.body.items);
    needs = needs || !is_own_type(e.end);
  }
  // `Drop` has no associated items to resolve, and as a bound it draws the `drop_bounds` lint.
  if (!use_path_.empty() && in.is_ident(use_path_.back(), "Drop")) needs = false;
  supertrait_ = needs;
  sized_ = sized_ || (needs && !unsized);
}

// `ident`, the name after `Self::`, is an associated type that the impl block defines. A generic
// one (`Self::Item<'_>`) of a self type with parameters may carry bounds on `Self` (`where
// Self: 'b`) that hold for the declaration's `Self` but not for the self type written out, so
// it resolves through the supertrait instead. So does every one of a self type whose
// well-formedness may imply bounds (`SD<'a, T>` holding a `&'a T` says `T: 'a`): the local impl's
// header gives them, but `<SD<'a, T> as Iterator>::Item`, normalized in the declaration, needs
// them proven there.
bool LocalTrait::is_own_type(uint32_t ident) const {
  if (ident >= in_.size() || in_[ident].kind != TokenKind::Ident) return false;
  if (self_type_implies_bounds_) return false;
  const bool parameters = !elided_.empty() || !impl_.generics.params.empty();
  if (parameters && ident + 1 < in_.size() && in_.is_punct(ident + 1, '<')) return false;
  for (Str type : own_types_) {
    if (type == in_[ident].text) return true;
  }
  return false;
}

bool LocalTrait::in_bounds(uint32_t at) const {
  return (at >= bound_params_.begin && at < bound_params_.end) ||
         (at >= bound_where_.begin && at < bound_where_.end);
}

void LocalTrait::supertraits(Builder& out) const {
  if (!supertrait_ && !sized_) return;
  out.punct(':');
  if (supertrait_) copy(out, trait_, header_, Mode::Declaration);
  if (supertrait_ && sized_) out.punct('+');
  if (sized_) out.colons().ident("core").colons().ident("marker").colons().ident("Sized");
}

void LocalTrait::declare_generics(Builder& out) const { generics(out, true, false); }
void LocalTrait::generic_arguments(Builder& out) const { generics(out, false, false); }
void LocalTrait::call_arguments(Builder& out) const { generics(out, false, true); }

void LocalTrait::self_type(Builder& out) const {
  copy(out, impl_.self_type, header_, Mode::Declaration);
}

void LocalTrait::declared_where(Builder& out) const { where(out, Mode::Declaration); }
void LocalTrait::implemented_where(Builder& out) const { where(out, Mode::Implementation); }

void LocalTrait::declared(Builder& out, Range piece) const {
  copy(out, piece, find_self_edits(in_, piece), Mode::Declaration);
}

void LocalTrait::implemented(Builder& out, Range piece) const {
  copy(out, piece, find_self_edits(in_, piece), Mode::Implementation);
}

// The impl's where clause, then the implied bounds of its header.
void LocalTrait::where(Builder& out, Mode mode) const {
  const Range w = impl_.generics.where;
  const bool predicates = w.end - w.begin > 1;  // not just `where`
  if (predicates) {
    copy(out, w, find_self_edits(in_, w), mode);
    if (!outlives_.empty() && !in_.is_punct(w.end - 1, ',')) out.punct(',');
  } else if (!outlives_.empty()) {
    out.ident("where");
  }
  for (size_t n = 0; n < outlives_.size(); ++n) {
    const Outlives& o = outlives_[n];
    if (n > 0) out.punct(',');
    copy(out, o.type, header_, mode);
    out.punct(':');
    if (o.lifetime.empty()) {
      lifetime(out, o.elided);
    } else {
      copy(out, o.lifetime, header_, mode);
    }
  }
}

// Appends the bounds `Type: 'lt` of the references `&'lt Type` in the impl-header type or path
// [r), nested ones too. Left out are those the local trait cannot name (the lifetimes of a
// `for<..>` binder, the elided ones of `Fn(..)` sugar and function pointers), those that hold for
// every lifetime, and trait objects, whose type written alone would take another object lifetime.
void LocalTrait::find_implied_outlives(Range r) {
  walk_header(in_, r, true, [&](const Cursor& at) {
    const Step amp = at.punct('&');
    if (!amp) return at.tree().rest;
    Outlives o;
    Cursor type = amp.rest;
    if (const Step named = amp.rest.lifetime()) {
      type = named.rest;
      if (const Edit* e = lifetime_edit(named.token.index)) {
        o.elided = e->lifetime;  // `'_`
      } else if (is_impl_lifetime(amp.rest.until(named.rest))) {
        o.lifetime = amp.rest.until(named.rest);
      } else {
        return amp.rest;
      }
    } else if (const Edit* e = lifetime_edit(amp.token.index)) {
      o.elided = e->lifetime;
    } else {
      return amp.rest;
    }
    take(type, type.ident("mut"));
    o.type = type.until(skip_type(type));
    if (may_not_outlive(o.type)) outlives_.push_back(o);
    return amp.rest;
  });
}

// Appends the bounds `Type: 'lt` of the references `&'lt Type` in the method's bounds [r), nested
// ones too, for the lifetimes of the impl: the impl block's self type may imply them, and the
// compiler proves them there, so they hold wherever the local impl's header does.
void LocalTrait::find_bound_outlives(Range r) {
  if (r.empty()) return;
  walk_header(in_, r, true, [&](const Cursor& at) {
    const Step amp = at.punct('&');
    const Step named = amp ? amp.rest.lifetime() : amp;
    if (!named) return at.tree().rest;
    const Range lifetime = amp.rest.until(named.rest);
    if (!is_impl_lifetime(lifetime)) return amp.rest;
    Cursor type = named.rest;
    take(type, type.ident("mut"));
    Outlives o{.type = type.until(skip_type(type)), .lifetime = lifetime};
    if (may_not_outlive(o.type)) bound_outlives_.push_back(o);
    return amp.rest;
  });
}

bool LocalTrait::declared_method_bounds(Builder& out) const {
  if (bound_outlives_.empty()) return false;
  const Range w = bound_where_;
  if (w.size() <= 1) {  // no clause, or `where` with no predicates, which is not written
    out.ident("where");
  } else if (!in_.is_punct(w.end - 1, ',')) {
    out.punct(',');
  }
  for (size_t n = 0; n < bound_outlives_.size(); ++n) {
    if (n > 0) out.punct(',');
    copy(out, bound_outlives_[n].type, find_self_edits(in_, bound_outlives_[n].type),
         Mode::Declaration);
    out.punct(':');
    out.copy(in_, bound_outlives_[n].lifetime);
  }
  return true;
}

// The elided lifetime that the header edit at token `at` names; none when there is none.
const Edit* LocalTrait::lifetime_edit(uint32_t at) const {
  auto e = header_.begin() + static_cast<std::ptrdiff_t>(utf::first_not_below(
                                 header_, at, [](const Edit& edit) { return edit.at; }));
  return e != header_.end() && e->at == at && e->kind == Edit::Kind::Lifetime ? &*e : nullptr;
}

// `lifetime` is `'static` or a lifetime parameter of the impl.
bool LocalTrait::is_impl_lifetime(Range lifetime) const {
  const auto name_of = [&](Range l) {
    l = syntax::look_through(in_, l);
    return l.end == l.begin + 2 ? Str(in_[l.begin + 1].text) : Str{};
  };
  const Str name = name_of(lifetime);
  if (name == "static") return true;
  for (const syntax::GenericParam& p : impl_.generics.params) {
    if (p.kind == syntax::GenericParam::Kind::Lifetime && !name.empty() && name_of(p.name) == name)
      return true;
  }
  return false;
}

// The header type [type) may fail to outlive some lifetime: it is no trait object and names a
// type parameter of the impl or a lifetime, or `Self` for a self type that does. Any other type
// outlives every lifetime. (`Self` in the self type, which the compiler rejects, counts as one.)
bool LocalTrait::may_not_outlive(Range type, bool in_self_type) const {
  const Range t = look_inside(in_, type);
  if (t.empty() || in_.is_ident(t.begin, "dyn")) return false;
  for (uint32_t i = t.begin; i < t.end; ++i) {
    const Token& k = in_[i];
    if (k.kind == TokenKind::Punct && (k.ch == '\'' || k.ch == '&')) return true;
    if (k.kind != TokenKind::Ident) continue;
    if (k.text == "Self" && (in_self_type || may_not_outlive(impl_.self_type, true))) return true;
    for (const syntax::GenericParam& p : impl_.generics.params) {
      if (p.kind == syntax::GenericParam::Kind::Type && p.name.end == p.name.begin + 1 &&
          in_[p.name.begin].text == k.text) {
        return true;
      }
    }
  }
  return false;
}

void LocalTrait::generics(Builder& out, bool declaration, bool call) const {
  if (elided_.empty() && impl_.generics.params.empty()) return;
  out.punct('<');
  for (uint32_t n = 0; n < elided_.size(); ++n) {
    if (n > 0) out.punct(',');
    if (call) {
      out.punct('\'', true).ident("_");  // left to inference
    } else {
      lifetime(out, n);
    }
  }
  bool first = elided_.empty();
  for (const syntax::GenericParam* p : syntax::in_order(impl_.generics)) {
    if (!first) out.punct(',');
    first = false;
    out.copy(in_, declaration ? p->decl : p->name);
  }
  out.punct('>');
}

void LocalTrait::lifetime(Builder& out, uint32_t n) const {
  out.punct('\'', true).ident(elided_[n]);
}

// Copies [r) with the edits in it applied.
void LocalTrait::copy(Builder& out, Range r, const List<Edit>& edits, Mode mode) const {
  auto e = edits.begin() + static_cast<std::ptrdiff_t>(utf::first_not_below(
                               edits, r.begin, [](const Edit& edit) { return edit.at; }));
  out.copy_edited(
      in_, r, [&] { return e != edits.end() ? e->at : UINT32_MAX; },
      [&] {
        apply(out, *e, mode);
        return (e++)->end;
      });
}

void LocalTrait::apply(Builder& out, const Edit& e, Mode mode) const {
  switch (e.kind) {
    case Edit::Kind::Lifetime:
      if (in_.is_punct(e.at, '&')) out.copy(in_, e.at);
      lifetime(out, e.lifetime);
      return;
    case Edit::Kind::SelfType:
      // The self type written out in a bound (`F: FnMut(SD<'a, T>)`) needs the bounds its
      // well-formedness implies proven there; the implementor `Self` has them from the local
      // impl's header. (The types of the parameters and the result give them as implied bounds.)
      if (self_type_implies_bounds_ && in_bounds(e.at)) {
        out.copy(in_, e.at);
      } else {
        subject(out, e.at, mode);
      }
      return;
    case Edit::Kind::SelfPath:
      // An expression looks `Self::N` up by the type, not through the local trait: only the
      // declaration, where `Self` is the implementor, needs the self type written out.
      if (e.in_expression && (mode == Mode::Implementation || trait_object_)) {
        out.copy(in_, Range{e.at, e.end});
        return;
      }
      // A type of the trait's supertraits resolves through the local trait's supertrait.
      if (!e.in_expression && !trait_.empty() && !is_own_type(e.end)) {
        out.copy(in_, Range{e.at, e.end});
        return;
      }
      out.punct('<');
      subject(out, e.self_token, mode);
      if (!e.in_expression && !trait_.empty()) {
        out.ident("as");
        // A `Self::X` inside the trait's own arguments (`impl Tr<Self::X> for S`, which the
        // compiler rejects as a cycle) stays as written rather than naming the trait again.
        List<Edit> edits;
        for (const Edit& h : header_) {
          if (h.kind != Edit::Kind::SelfPath) edits.push_back(h);
        }
        copy(out, trait_, edits, mode);
      }
      out.punct('>').colons();
      return;
    case Edit::Kind::Capture: {
      // `use<..>` in a trait or its impl must name every lifetime parameter of the trait, and in
      // the trait also its `Self`.
      const Range listed{e.at + 2, e.end - 1};
      out.copy(in_, Range{e.at, listed.end});
      bool separated = listed.empty() || in_.is_punct(listed.end - 1, ',');
      auto add = [&](auto&& write) {
        if (!separated) out.punct(',');
        separated = false;
        write();
      };
      for (uint32_t n = 0; n < elided_.size(); ++n) add([&] { lifetime(out, n); });
      for (const syntax::GenericParam& p : impl_.generics.params) {
        if (p.kind != syntax::GenericParam::Kind::Lifetime || p.name.end - p.name.begin != 2 ||
            names_lifetime(in_, listed, in_[p.name.begin + 1].text)) {
          continue;
        }
        add([&] { out.copy(in_, p.name); });
      }
      if (mode == Mode::Declaration) add([&] { out.ident("Self"); });
      out.copy(in_, e.end - 1);
      return;
    }
  }
}

// What `Self` at `self_token` becomes: the self type in the declaration, unless it is a trait
// object; `Self` in the local impl, where it is the self type.
void LocalTrait::subject(Builder& out, uint32_t self_token, Mode mode) const {
  if (mode == Mode::Declaration && !trait_object_) return self_type(out);
  out.copy(in_, self_token);
}

}  // namespace utf::rewrite
