// Rewriting one function: the free-function, method and unsafe shapes.
#include "base/list.h"
#include "base/ordered.h"
#include "messages.h"
#include "rewrite/fn_attributes.h"
#include "rewrite/local_trait.h"
#include "rewrite/rewrite.h"
#include "rewrite/test_guard.h"

namespace utf::rewrite {
namespace {

using syntax::Attribute;
using syntax::Cursor;
using syntax::Delim;
using syntax::FnItem;
using syntax::Param;
using syntax::Range;
using syntax::SpanId;
using syntax::Status;
using syntax::Step;
using syntax::TokenIndex;

// One entry of each of the three parameter lists: how to print it in the wrapper, in the inner
// function, and the argument the wrapper passes.
struct ParamRewrite {
  Range inner;         // the parameter as written
  Range wrapper_head;  // wrapper: the binding (receiver as written, or the identifier)
  TokenIndex colon;    // wrapper of a typed parameter: `:` and the type follow
  Range type;
  Str generated;  // wrapper and call: a generated name (`__arg_N__`) instead
  SpanId generated_span = syntax::SpanId::CallSite;
  TokenIndex argument;          // call: the identifier or `self` token
  List<Attribute> attrs;        // the parameter's attributes
  bool typed_receiver = false;  // `self: Type`: the type stays as written everywhere
};

// Writes a piece of the signature (a type, a generic parameter, a where clause): as written, or as
// the local trait or its impl must say it.
using Piece = syntax::WriteRange;

struct AttributePlan {
  bool inline_marker = false;
  bool test_guard = false;
  List<const Attribute*> wrapper;  // in input order, outer and inner alike
  List<const Attribute*> inner;    // the inner function's, in input order
  AttributeFacts facts;
  const Attribute* should_panic = nullptr;
};

// The pattern is `_` alone.
bool is_wildcard(const TokenBuffer& in, Range pat) {
  const Step underscore = Cursor::over(in, pat).ident("_");
  return underscore && underscore.rest.end();
}

// Appends to `taken` the identifiers of [r) (without `r#`) that look like generated names, inside
// groups too; asks for the contents of the opaque groups that may hold one.
void collect_generated_like(const TokenBuffer& in, Range r, List<Str>& taken) {
  for (uint32_t i = r.begin; i < r.end; ++i) {
    const syntax::Token& t = in[i];
    if (t.kind == syntax::TokenKind::Open && t.opaque && !t.names_nothing_generated) {
      in.request_contents(TokenIndex(i));
    } else if (t.kind == syntax::TokenKind::Ident && looks_generated(unraw(t.text))) {
      taken.push_back(unraw(t.text));
    }
  }
}

// The function is a method of an inherent impl whose return type holds `impl Trait` (outside the
// arguments of macro calls).
bool returns_impl_trait_from_inherent_impl(const TokenBuffer& in, const FnItem& fn,
                                           const Item* impl_item) {
  if (impl_item == nullptr || !impl_item->impl()->trait_part.empty()) return false;
  for (uint32_t i = fn.ret.begin; i < fn.ret.end; ++i) {
    if (syntax::opens_macro_arguments(in, i, fn.ret.begin)) {
      i = in[i].partner;
    } else if (in.is_ident(i, "impl")) {
      return true;
    }
  }
  return false;
}

// Builds the parameter lists, or the error of the first unsupported parameter.
Status plan_params(Names& names, const TokenBuffer& in, const FnItem& fn, bool has_context,
                   List<ParamRewrite>& plan) {
  for (size_t index = 0; index < fn.params.size(); ++index) {
    const Param& p = fn.params[index];
    ParamRewrite r;
    r.inner = p.range;  // with its attributes
    if (p.first_attr) {
      Cursor c = Cursor::over(in, Range{p.range.begin, p.body.begin});
      r.attrs = syntax::parse_attributes(c, false);
      UTF_TRY(check_parameter_attributes(in, r.attrs));
    }
    if (p.kind == Param::Kind::Receiver) {
      if (!has_context)
        return syntax::make_error(in[p.body.first()].span, msg::kUnsupportedReceiver);
      if (p.colon) {
        // `self: Box<Self>`: the local trait declares the receiver's type as written, since a
        // trait method's receiver names `Self`.
        r.wrapper_head = in.tree(p.self_token);
        r.colon = p.colon;
        r.type = Range{p.colon.index + 1, p.body.end};
        r.typed_receiver = true;
      } else {
        // `mut self` binds mutably inside the inner function only; the wrapper passes `self` on.
        r.wrapper_head = p.mut_token ? in.tree(p.self_token) : p.body;
      }
      r.argument = p.self_token;
      plan.push_back(r);
      continue;
    }
    // At the pattern itself where a macro substitutes it (`$p:pat`), not at the `$p`.
    const syntax::SpanId at = tree_span(in, Cursor::over(in, p.range).fragment().token);
    Range pat = p.pattern;
    if (!p.colon || pat.empty()) return syntax::make_error(at, msg::kUnsupportedPattern);
    r.colon = p.colon;
    r.type = p.type;
    if (const TokenIndex ident = binding_identifier(in, pat)) {
      r.wrapper_head = in.tree(ident);
      r.argument = ident;
    } else if (is_wildcard(in, pat)) {
      r.generated = names.wildcard_argument(index);
      r.generated_span = in[pat.first()].span;
    } else {
      // Any other pattern: the inner function destructures what the wrapper passes on by a
      // generated name.
      r.generated = names.wildcard_argument(index);
      r.generated_span = tree_span(in, pat.first());
    }
    plan.push_back(r);
  }
  return Status::success();
}

// The group opened at `open` holds only `always`.
bool holds_always(const TokenBuffer& in, TokenIndex open) {
  const Step always = Cursor::arguments(in, open).ident("always");
  return always && always.rest.end();
}

bool list_is_always(const TokenBuffer& in, const Attribute& a) { return holds_always(in, a.args); }

// Classifies the attributes; returns the error of the first unsupported one.
Status plan_attributes(const TokenBuffer& in, Attributes outer, Attributes inner,
                       AttributePlan& plan) {
  using Form = Attribute::Form;
  for (Attributes list : {outer, inner}) {
    for (const Attribute& a : list) {
      auto is = [&](Str path) { return syntax::is_path_eq(in, a.path, path); };
      // Where any other attribute goes, or an error (with a place that is not `kNowhere`).
      Status placed = Status::success();
      auto place_of = [&](const Attribute& other) {
        uint8_t place = kNowhere;
        placed = place_function_attribute(in, other, place, plan.facts);
        return placed ? place : uint8_t{kWrapper};
      };
      if (a.form == Form::Path && is("inline")) {
        plan.inline_marker = true;
      } else if (a.form == Form::Path && is("test")) {
        plan.test_guard = true;
        plan.wrapper.push_back(&a);
      } else if (a.form == Form::Path && is("rustfmt::skip")) {
        plan.wrapper.push_back(&a);
      } else if (a.form == Form::List && is("inline") && list_is_always(in, a)) {
        plan.inline_marker = true;
      } else if (a.form == Form::List && (is("cfg") || is("allow") || is("deny"))) {
        plan.wrapper.push_back(&a);
      } else if (a.form == Form::NameValue && is("doc")) {
        plan.wrapper.push_back(&a);
      } else if (const uint8_t place = place_of(a); place != kNowhere) {
        if (!placed) return placed;
        if (place & kWrapper) plan.wrapper.push_back(&a);
        if (place & kInner) plan.inner.push_back(&a);
        if (a.form != Form::Other && is("should_panic")) plan.should_panic = &a;
      } else {
        return refuse_attribute(in, a, in[a.pound].span);
      }
    }
  }
  return Status::success();
}

// `inline(always)` as the tokens of `r`: the identifier, then a parenthesis group holding only
// `always`.
bool is_inline_always_meta(const TokenBuffer& in, Range r) {
  const Step name = Cursor::over(in, r).ident("inline");
  const Step args = name ? name.rest.group(Delim::Paren) : name;
  return args && args.rest.end() && holds_always(in, args.token);
}

// The `cfg_attr(..)` of the tokens of `r`: its argument group, or None.
TokenIndex cfg_attr_arguments(const TokenBuffer& in, Range r) {
  const Step name = Cursor::over(in, r).ident("cfg_attr");
  const Step args = name ? name.rest.group(Delim::Paren) : name;
  return args && args.rest.end() ? args.token : TokenIndex::None;
}

// The `inline(always)`s of the attribute, each as its range: the attribute itself, or one that
// a `cfg_attr` adds, also through nested `cfg_attr`s and invisible groups (as a macro substitutes
// a `meta` fragment). A worklist of `cfg_attr` argument groups replaces recursion, so nesting
// depth costs no stack.
void find_inline_always(const TokenBuffer& in, const Attribute& a, List<Range>& found) {
  if (a.form != Attribute::Form::List) return;
  if (syntax::is_path_eq(in, a.path, "inline") && list_is_always(in, a)) {
    found.push_back({a.path.begin, in.tree(a.args).end});
  }
  if (!syntax::is_path_eq(in, a.path, "cfg_attr")) return;
  auto comma = [](const Cursor& at, int) { return static_cast<bool>(at.punct(',')); };
  List<TokenIndex> groups{a.args};
  while (!groups.empty()) {
    const Cursor args = Cursor::arguments(in, groups.back());
    groups.pop_back();
    Cursor at = args.skip_until(comma);  // past the condition
    while (const Step sep = at.punct(',')) {
      at = sep.rest.skip_until(comma);
      const Range meta = syntax::look_through(in, sep.rest.until(at));
      if (is_inline_always_meta(in, meta)) found.push_back(meta);
      if (const TokenIndex nested = cfg_attr_arguments(in, meta)) groups.push_back(nested);
    }
  }
}

// Copies the whole token trees of `r`, each `inline(always)` of `found` (sorted) as `inline`.
void copy_softening_inline(Builder& out, const TokenBuffer& in, Range r, const List<Range>& found) {
  auto next = found.begin() + static_cast<std::ptrdiff_t>(utf::first_not_below(
                                  found, r.begin, [](const Range& f) { return f.begin; }));
  out.copy_edited(
      in, r, [&] { return next != found.end() ? next->begin : UINT32_MAX; },
      [&] {
        out.copy(in, next->first());  // `inline`, without its `(always)`
        return (next++)->end;
      });
}

// An `unsafe fn` as written, except that `inline(always)`, which the compiler does not accept
// together with `#[target_feature]`, becomes `inline`: as an outer or inner attribute itself, and
// among the attributes of a `cfg_attr`, whose condition and other attributes stay as written.
void emit_unsafe_function(Builder& out, const TokenBuffer& in, const Item& item, Attributes attrs) {
  List<Range> found;
  const FnItem& fn = *item.fn();
  for (Attributes list : {attrs, Attributes(fn.body.inner_attrs)}) {
    for (const Attribute& a : list) find_inline_always(in, a, found);
  }
  if (found.empty()) return emit_unchanged(out, in, item, attrs);
  utf::sort_by_key(found, [](const Range& f) { return f.begin; });
  for (const Attribute& a : attrs) copy_softening_inline(out, in, a.range(), found);
  copy_softening_inline(out, in, Range{item.after_attrs, item.range.end}, found);
}

// The text of the lifetime in `r` (`'a`, also from a `$l:lifetime`): its identifier's.
Str lifetime_text(const TokenBuffer& in, Range r) {
  r = syntax::look_through(in, r);
  return r.empty() ? Str() : Str(in[r.last()].text);
}

// Whether `r` names the lifetime whose identifier is `name`.
bool mentions_lifetime(const TokenBuffer& in, Range r, Str name) {
  for (uint32_t i = r.begin + 1; i < r.end; ++i) {
    if (in[i].kind == syntax::TokenKind::Ident && in[i].text == name && in.is_punct(i - 1, '\''))
      return true;
  }
  return false;
}

// What a receiver `&'a self` proves that the local trait cannot see: each type parameter of the
// impl that its self type names outlives `'a`. When `'a` is the method's own and its bounds name
// it (`F: FnMut(&'a K)`), the local trait's declaration, which knows the self type only as
// `Self`, states those bounds (`K: 'a`), and so does its impl; otherwise the compiler cannot prove
// the bounds well-formed (error E0309).
struct ReceiverOutlives {
  Range lifetime;     // the receiver's
  List<Range> types;  // the impl's type parameters that outlive it
};

ReceiverOutlives receiver_outlives(const TokenBuffer& in, const syntax::ImplItem& impl,
                                   const FnItem& fn) {
  ReceiverOutlives found;
  if (fn.params.empty() || fn.params[0].kind != Param::Kind::Receiver) return found;
  const Param& receiver = fn.params[0];
  if (!receiver.by_reference || receiver.colon) return found;
  const Step amp = Cursor::over(in, receiver.body).punct('&');
  const Step lifetime = amp ? amp.rest.lifetime() : amp;
  if (!lifetime) return found;
  const Range r = amp.rest.until(lifetime.rest);
  const Str name = lifetime_text(in, r);
  bool own = false, bounded = mentions_lifetime(in, fn.generics.where, name);
  for (const syntax::GenericParam& g : fn.generics.params) {
    if (g.kind == syntax::GenericParam::Kind::Lifetime) {
      own |= lifetime_text(in, g.name) == name;
    } else {
      bounded |= mentions_lifetime(in, g.decl, name);
    }
  }
  if (!own || !bounded) return found;
  found.lifetime = r;
  for (const syntax::GenericParam& g : impl.generics.params) {
    if (g.kind != syntax::GenericParam::Kind::Type) continue;
    const Str type = in[g.name.last()].text;
    for (uint32_t i = impl.self_type.begin; i < impl.self_type.end; ++i) {
      if (in[i].kind == syntax::TokenKind::Ident && in[i].text == type) {
        found.types.push_back(g.name);
        break;
      }
    }
  }
  return found;
}

void emit_inline_always(Builder& out) {
  out.punct('#').bracket([&] { out.ident("inline").paren([&] { out.ident("always"); }); });
}

class FunctionWriter {
 public:
  FunctionWriter(Builder& out, Names& names, const Features& features, const TokenBuffer& in,
                 const Item& item, const FnItem& fn, const AttributePlan& attrs,
                 const List<ParamRewrite>& params)
      : out_(out),
        names_(names),
        features_(features),
        in_(in),
        item_(item),
        fn_(fn),
        attrs_(attrs),
        params_(params),
        inner_name_(names.inner_function(in[fn.name].text)) {}

  void free_function() {
    wrapper_inline();
    if (attrs_.test_guard) emit_test_guard(out_, names_, features_);
    wrapper_signature();
    out_.regroup(in_, fn_.body.group, [&] {
      inner_wrapper_attributes();
      inner_function(as_written_);
      auto call = [&] {
        out_.ident("unsafe").brace([&] {
          out_.ident(inner_name_);
          syntax::render_turbofish(out_, in_, fn_.generics);
          call_arguments();
        });
        awaited();
      };
      if (attrs_.test_guard && emit_test_skip(out_, names_, features_, unraw(in_[fn_.name].text),
                                              test_result(), call, expected_panic())) {
        return;
      }
      call();
    });
  }

  // A method of an inherent impl that returns `impl Trait`: the inner function is an associated
  // function of the impl beside the wrapper, with the method's own signature. A local trait's
  // `impl Trait` would capture every lifetime in scope, where the method's captures what its
  // edition and its `use<..>` bound say; beside the wrapper, the inner function's captures are
  // the method's. It takes the method's `cfg` and lint attributes, which apply to its body.
  void associated_function() {
    wrapper_inline();
    // The lints of the body fire on the inner function, which carries the lint levels: on the
    // wrapper an `expect` would go unfulfilled, and is an `allow`.
    wrapper_signature(true);
    const SpanId name_span = in_[fn_.name].span;
    out_.regroup(in_, fn_.body.group, [&] {
      inner_wrapper_attributes(true);
      out_.ident("unsafe").brace([&] {
        out_.ident("Self", name_span).colons(name_span).ident(inner_name_, name_span);
        syntax::render_turbofish(out_, in_, fn_.generics);
        call_arguments(name_span);
      });
      awaited();
    });
    for (const Attribute* a : attrs_.wrapper) emit_lint_level_attribute(out_, in_, *a);
    inner_function(as_written_);
  }

  void method(const syntax::ImplItem& impl) {
    Str trait_name = names_.local_trait(in_[fn_.name].text);
    SpanId name_span = in_[fn_.name].span;
    LocalTrait local(names_, in_, impl, fn_);
    auto declared = [&](Range r) { local.declared(out_, r); };
    const ReceiverOutlives outlives = receiver_outlives(in_, impl, fn_);
    outlives_ = &outlives;
    wrapper_inline();
    wrapper_signature();
    out_.regroup(in_, fn_.body.group, [&] {
      inner_wrapper_attributes();
      // The compiler does not report an unused import of a macro's making, so no `allow` is
      // needed, which a crate's `forbid(unused_imports)` would reject.
      if (!local.use_path().empty()) {
        out_.ident("use");
        emit_use_path(out_, in_, local.use_path());
        out_.ident("as").ident("_").punct(';');
      }
      out_.ident("trait").ident(trait_name, name_span);
      local.declare_generics(out_);
      local.supertraits(out_);
      local.declared_where(out_);
      out_.brace([&] {
        if (fn_.async_kw) out_.copy(in_, fn_.async_kw);
        out_.ident("unsafe").ident("fn").ident(inner_name_);
        syntax::render_declaration(out_, in_, fn_.generics, declared);
        out_.paren([&] { wrapper_params(declared); });
        declared(fn_.ret);
        syntax::render_where(out_, in_, fn_.generics, declared);
        receiver_bounds(local.declared_method_bounds(out_));
        out_.punct(';');
      });
      out_.ident("impl");
      local.declare_generics(out_);
      out_.ident(trait_name, name_span);
      local.generic_arguments(out_);
      out_.ident("for");
      local.self_type(out_);
      local.implemented_where(out_);
      out_.brace([&] { inner_function([&](Range r) { local.implemented(out_, r); }); });
      out_.ident("unsafe").brace([&] {
        // The call is the value the wrapper returns: an error about that value (an `impl Trait`
        // whose hidden type captures more than the wrapper's) points at the method's name, which
        // every token of the call carries. (Lints on names look at the definitions, not here.)
        out_.punct('<', false, name_span).ident("Self", name_span).ident("as", name_span);
        out_.ident(trait_name, name_span);
        local.call_arguments(out_);
        out_.punct('>', false, name_span).colons(name_span).ident(inner_name_, name_span);
        syntax::render_turbofish(out_, in_, fn_.generics);
        call_arguments(name_span);
      });
      awaited();
    });
  }

 private:
  // An exported wrapper (`no_mangle`, `export_name`) is a symbol of its own, which the compiler
  // never inlines and warns about `#[inline(always)]` on.
  void wrapper_inline() {
    if (!attrs_.facts.exported) emit_inline_always(out_);
  }

  // The bounds a receiver proves (`ReceiverOutlives`), after the method's where clause and, with
  // `continued`, after bounds already written after it. They never repeat the local trait's
  // `declared_method_bounds`, whose lifetimes are the impl's where these are the method's own.
  void receiver_bounds(bool continued = false) {
    if (outlives_ == nullptr || outlives_->types.empty()) return;
    const Range where = fn_.generics.where;
    if (continued) {
      out_.punct(',');
    } else if (where.size() <= 1) {
      out_.ident("where");
    } else if (!in_.is_punct(where.last().index, ',')) {
      out_.punct(',');
    }
    for (size_t i = 0; i < outlives_->types.size(); ++i) {
      if (i > 0) out_.punct(',');
      out_.copy(in_, outlives_->types[i]).punct(':').copy(in_, outlives_->lifetime);
    }
  }

  // An `async` wrapper awaits the inner function's future.
  void awaited() {
    if (fn_.async_kw) out_.punct('.').ident("await");
  }

  syntax::Slice expected_panic() const {
    if (!attrs_.should_panic) return {};
    const TokenIndex message = expected_panic_message(in_, *attrs_.should_panic);
    return {&in_, message ? in_.tree(message) : Range{}};
  }

  // What the test returns: nothing, a type it names, or `impl Termination`.
  TestResult test_result() const {
    if (fn_.ret.empty()) return TestResult::Unit;
    const Range type = syntax::look_through(in_, Range{fn_.ret.begin + 2, fn_.ret.end});
    return !type.empty() && in_.is_ident(type.begin, "impl") ? TestResult::Opaque
                                                             : TestResult::Value;
  }

  void wrapper_signature(bool expect_as_allow = false) {
    for (const Attribute* a : attrs_.wrapper) {
      if (!a->inner) emit_function_attribute(out_, in_, *a, kWrapper, expect_as_allow);
    }
    out_.copy(in_, item_.vis);
    if (fn_.const_kw) out_.copy(in_, fn_.const_kw);
    if (fn_.async_kw) out_.copy(in_, fn_.async_kw);
    out_.copy(in_, fn_.abi).copy(in_, fn_.fn_kw).copy(in_, fn_.name);
    syntax::render_declaration(out_, in_, fn_.generics);
    out_.regroup(in_, fn_.params_group, [&] { wrapper_params(as_written_); });
    out_.copy(in_, fn_.ret);
    syntax::render_where(out_, in_, fn_.generics);
  }

  // Inner attributes that stay with the wrapper open its body, where they are valid.
  void inner_wrapper_attributes(bool expect_as_allow = false) {
    for (const Attribute* a : attrs_.wrapper) {
      if (a->inner) emit_function_attribute(out_, in_, *a, kWrapper, expect_as_allow);
    }
  }

  // `piece` writes each type, bound and where clause of the signature.
  void inner_function(Piece piece) {
    emit_target_feature(out_, features_);
    // The body was written as the body of a safe function: unsafe operations in it still need
    // an `unsafe` block, as they did before the rewrite.
    out_.punct('#').bracket(
        [&] { out_.ident("deny").paren([&] { out_.ident("unsafe_op_in_unsafe_fn"); }); });
    if (attrs_.inline_marker) out_.punct('#').bracket([&] { out_.ident("inline"); });
    for (const Attribute* a : attrs_.inner) {
      if (!a->inner) emit_function_attribute(out_, in_, *a, kInner);
    }
    if (fn_.const_kw) out_.copy(in_, fn_.const_kw);
    if (fn_.async_kw) out_.copy(in_, fn_.async_kw);
    out_.ident("unsafe").ident("fn").ident(inner_name_);
    syntax::render_declaration(out_, in_, fn_.generics, piece);
    out_.paren([&] {
      for (size_t i = 0; i < params_.size(); ++i) {
        const ParamRewrite& p = params_[i];
        if (i > 0) out_.punct(',');
        if (!p.colon || p.typed_receiver) {
          out_.copy(in_, p.inner);
        } else {
          out_.copy(in_, Range{p.inner.begin, p.type.begin});
          piece(p.type);
        }
      }
    });
    piece(fn_.ret);
    syntax::render_where(out_, in_, fn_.generics, piece);
    receiver_bounds();
    if (fn_.body.inner_attrs.empty()) {
      out_.copy(in_, fn_.body.group);
    } else {
      out_.regroup(in_, fn_.body.group, [&] {
        for (const Attribute* a : attrs_.inner) {
          if (a->inner) emit_function_attribute(out_, in_, *a, kInner);
        }
        out_.copy(in_, fn_.body.items);
      });
    }
  }

  void wrapper_params(Piece piece) {
    for (size_t i = 0; i < params_.size(); ++i) {
      const ParamRewrite& p = params_[i];
      if (i > 0) out_.punct(',');
      binding(p, p.wrapper_head);
      if (p.typed_receiver) {
        out_.copy(in_, p.colon).copy(in_, p.type);
      } else if (p.colon) {
        out_.copy(in_, p.colon);
        piece(p.type);
      }
    }
  }

  void call_arguments(SpanId span = syntax::SpanId::CallSite) {
    auto arguments = [&] {
      for (size_t i = 0; i < params_.size(); ++i) {
        if (i > 0) out_.punct(',');
        const ParamRewrite& p = params_[i];
        binding(p, p.argument ? in_.tree(p.argument) : Range{}, kCall);
      }
    };
    out_.group(syntax::Delim::Paren, arguments, span, span, span);
  }

  // A parameter's generated name, or else the given input tokens, after the parameter's
  // attributes that go to `attributes`: the wrapper's parameter or the call's argument. A
  // parameter's identifier resolves at the call site at its own place, as a token the macro wrote:
  // the inner function binds the same name as written, and a lint on it (`non_snake_case`) is
  // reported there once, not a second time for the wrapper. A name that a later edition made a
  // keyword (a 2015 crate's `async: u8`) keeps its own span, whose edition reads it as a name.
  void binding(const ParamRewrite& p, Range written, Place attributes = kWrapper) {
    emit_parameter_attributes(out_, in_, p.attrs, attributes);
    if (!p.generated.empty()) {
      out_.ident(p.generated, p.generated_span);
      return;
    }
    const syntax::Token& t = in_[written.begin];
    const bool name = written.size() == 1 && t.kind == syntax::TokenKind::Ident &&
                      t.text != "self" && t.text != "async" && t.text != "await" &&
                      t.text != "dyn" && t.text != "try";
    if (name) {
      out_.ident(t.text, syntax::call_site_at(t.span));
    } else {
      out_.copy(in_, written);
    }
  }

  Builder& out_;
  Names& names_;
  const Features& features_;
  const TokenBuffer& in_;
  const Item& item_;
  const FnItem& fn_;
  const AttributePlan& attrs_;
  const List<ParamRewrite>& params_;
  Str inner_name_;                              // `_impl_` and the function's name
  const ReceiverOutlives* outlives_ = nullptr;  // a method's, while it is written
  // Writes each piece as written.
  struct AsWritten {
    FunctionWriter* writer;
    void operator()(Range r) const { writer->out_.copy(writer->in_, r); }
  };
  const AsWritten as_written_{this};
};

}  // namespace

TokenIndex binding_identifier(const TokenBuffer& in, Range pat) {
  Cursor c = Cursor::over(in, pat);
  take(c, c.ident("ref"));
  take(c, c.ident("mut"));
  const Step name = c.ident();
  if (!name) return TokenIndex::None;
  const Str t = in[name.token].text;
  if (t == "_" || t == "true" || t == "false" || t == "ref" || t == "mut") return TokenIndex::None;
  const Step at = name.rest.punct('@');
  if (!name.rest.end() && !(at && !at.rest.end())) return TokenIndex::None;
  return name.token;
}

Status process_function(Builder& out, Names& names, const Features& features, const TokenBuffer& in,
                        const Item& item, Attributes attrs, const Item* impl_item) {
  const FnItem& fn = *item.fn();
  if (fn.unsafe_kw) {
    emit_target_feature(out, features);
    emit_unsafe_function(out, in, item, attrs);
    return Status::success();
  }
  // A `const`, `async` or `extern` wrapper calls an inner `const unsafe fn`, awaits an inner
  // `async unsafe fn`, or is called through its ABI and calls a plain inner `unsafe fn`. A local
  // trait cannot declare a `const fn`.
  if (impl_item != nullptr) {
    if (fn.const_kw) return syntax::make_error(in[fn.const_kw].span, msg::kUnsupportedConstMethod);
  }
  for (const Param& p : fn.params) {
    if (p.kind == Param::Kind::Variadic) {
      return syntax::make_error(tree_span(in, p.range.first()), msg::kUnsupportedVariadic);
    }
  }
  // The generated names must differ from every name of the function's own tokens and, for a
  // method, of its impl's header, which the local trait and impl repeat: an item of the user's
  // named `_impl_f` stays what `f`'s body calls.
  List<Str> taken;
  collect_generated_like(in, item.range, taken);
  const bool associated = returns_impl_trait_from_inherent_impl(in, fn, impl_item);
  if (impl_item != nullptr) {
    collect_generated_like(in, Range{impl_item->after_attrs, impl_item->impl()->body_tree.begin},
                           taken);
  }
  if (associated) {
    // The inner function is an item of the impl: the names of its other items are taken too.
    const Range items = impl_item->impl()->body.items;
    for (uint32_t i = items.begin; i < items.end; i = in.next(i)) {
      if (in[i].kind == syntax::TokenKind::Ident && looks_generated(unraw(in[i].text)))
        taken.push_back(unraw(in[i].text));
    }
  }
  names.avoid(utf::move(taken));
  List<ParamRewrite> params;
  UTF_TRY(plan_params(names, in, fn, impl_item != nullptr, params));
  AttributePlan plan;
  UTF_TRY(plan_attributes(in, attrs, fn.body.inner_attrs, plan));

  FunctionWriter writer(out, names, features, in, item, fn, plan, params);
  if (impl_item == nullptr) {
    writer.free_function();
  } else if (associated) {
    writer.associated_function();
  } else {
    writer.method(*impl_item->impl());
  }
  return Status::success();
}

}  // namespace utf::rewrite
