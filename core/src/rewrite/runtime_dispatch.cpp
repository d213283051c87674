#include "rewrite/runtime_dispatch.h"

#include "messages.h"
#include "rewrite/copy_selection.h"
#include "rewrite/dispatcher_uses.h"
#include "rewrite/fn_attributes.h"
#include "syntax/literal.h"

namespace utf::rewrite {
namespace {

using syntax::Attribute;
using syntax::Cursor;
using syntax::FnItem;
using syntax::Param;
using syntax::Range;
using syntax::SpanId;
using syntax::Step;
using syntax::TokenIndex;

bool is_marker(const TokenBuffer& in, const Attribute& a) {
  return !a.inner && a.form == Attribute::Form::List &&
         syntax::is_path_eq(in, a.path, "for_target_feature");
}

// Whether the copy with `filter` keeps `item`: every marker names a feature of the filter. A
// malformed marker is the copies' error and selects nothing here.
bool kept_by(const TokenBuffer& in, const Item& item, const FeatureFilter& filter) {
  for (const Attribute& a : item.attrs) {
    if (!is_marker(in, a)) continue;
    Cursor args = Cursor::arguments(in, a.args);
    auto lit = syntax::parse_string_literal(args);
    if (!lit) continue;
    if (Text value; syntax::string_value(in[*lit].text, value) && !lists_feature(filter, value)) {
      return false;
    }
  }
  return true;
}

// Calls `f` on every token of `r`, inside groups too, in order: a flat walk, so nesting costs no
// stack.
template <class F>
void each_token(const TokenBuffer& in, Range r, F&& f) {
  for (uint32_t i = r.begin; i < r.end; ++i) {
    if (in[i].kind == syntax::TokenKind::Open) in.request_contents(TokenIndex(i));
    f(in[i]);
  }
}

bool names_impl(const TokenBuffer& in, Range r) {
  bool found = false;
  each_token(in, r, [&](const syntax::Token& t) {
    found = found || (t.kind == syntax::TokenKind::Ident && t.text == "impl");
  });
  return found;
}

// The name of an item the module defines for each copy (a type, trait, constant, static, module
// or macro), or None.
TokenIndex defined_name(const TokenBuffer& in, const Item& item) {
  if (item.kind == syntax::ItemKind::Function || item.kind == syntax::ItemKind::Impl) {
    return TokenIndex::None;
  }
  Cursor c = Cursor::over(in, Range{item.head, item.range.end});
  take(c, c.ident("auto"));
  if (take(c, c.ident("macro_rules"))) {
    if (!take(c, c.punct('!'))) return TokenIndex::None;
    return c.ident().token;
  }
  for (Str keyword : {"struct", "enum", "union", "type", "trait", "const", "static", "mod"}) {
    if (take(c, c.ident(keyword))) {
      take(c, c.ident("mut"));
      const Step name = c.ident();
      return name && in[name.token].text != "_" ? name.token : TokenIndex::None;
    }
  }
  return TokenIndex::None;
}

// A visibility other than private: `pub` in any form but `pub(self)`.
bool exported(const TokenBuffer& in, const Item& item) {
  if (item.vis.empty()) return false;
  const Step pub = Cursor::over(in, item.vis).ident("pub");
  if (!pub) return true;  // `crate` (2015) and the like
  const Step group = pub.rest.group(syntax::Delim::Paren);
  if (!group) return true;
  const Step self = Cursor::arguments(in, group.token).ident("self");
  return !(self && self.rest.end());
}

// The signature after the name: generics, parameters, return type and where clause.
Range signature(const FnItem& fn) { return Range{fn.name.index + 1, fn.body.group.index}; }

bool same_tokens(const TokenBuffer& in, Range a, Range b) {
  if (a.end - a.begin != b.end - b.begin) return false;
  for (uint32_t i = 0; i < a.end - a.begin; ++i) {
    const syntax::Token& x = in[a.begin + i];
    const syntax::Token& y = in[b.begin + i];
    if (x.kind == syntax::TokenKind::Open) {
      in.request_contents(TokenIndex(a.begin + i));
      in.request_contents(TokenIndex(b.begin + i));
    }
    if (x.kind != y.kind || x.text != y.text || x.delim != y.delim) return false;
  }
  return true;
}

// Whether two definitions have one signature: the same generics, parameter types, return type
// and where clause; the parameters' patterns may differ.
bool same_signature(const TokenBuffer& in, const FnItem& a, const FnItem& b) {
  if (a.params.size() != b.params.size()) return false;
  for (size_t i = 0; i < a.params.size(); ++i) {
    if (!same_tokens(in, a.params[i].type, b.params[i].type)) return false;
  }
  return same_tokens(in, Range{a.name.index + 1, a.params_group.index},
                     Range{b.name.index + 1, b.params_group.index}) &&
         same_tokens(in, Range{in.next(a.params_group.index), a.body.group.index},
                     Range{in.next(b.params_group.index), b.body.group.index});
}

// A function the rewrite itself refuses (it reports them): left out of the dispatcher.
bool refused_by_rewrite(const FnItem& fn) {
  for (const Param& p : fn.params) {
    if (p.kind != Param::Kind::Typed || p.pattern.empty()) return true;
  }
  return false;
}

// The functions of one name, and which definition each copy keeps.
struct Forwarded {
  Str name;  // without `r#`
  List<const Item*> definitions;
  List<const Item*> by_copy;    // the definition copy k keeps, or null
  const Item* first = nullptr;  // the first definition some copy keeps
};

// A forwarded function's parameter: the binding it is passed by.
struct Argument {
  TokenIndex binding;  // the user's identifier, or None
  Str generated;       // else a generated name
  SpanId span = SpanId::CallSite;
  Range type;
};

class DispatcherWriter {
 public:
  DispatcherWriter(Builder& out, Names& names, const TokenBuffer& attr, const Dispatch& dispatch,
                   const TokenBuffer& in, const Item& module, const List<DispatchCopy>& copies)
      : out_(out),
        names_(names),
        attr_(attr),
        dispatch_(dispatch),
        in_(in),
        module_(module),
        copies_(copies),
        select_(out, names, attr, in, module, copies, static_cast<bool>(dispatch.no_std)) {}

  void write(const List<Item>& items) {
    collect(items);
    const syntax::ModItem& m = *module_.mod();
    for (const Attribute& a : module_.attrs) {
      if (carried(a)) out_.copy(in_, a.range());
    }
    out_.copy(in_, module_.vis).copy(in_, m.mod_kw).copy(in_, m.name);
    out_.regroup(in_, m.body.group, [&] {
      for (const Attribute& a : m.body.inner_attrs) {
        if (carried(a)) out_.copy(in_, a.range());
      }
      // The functions to forward, and the errors of those that cannot be, in the order written.
      List<const Forwarded*> forwarded;
      List<syntax::Status> problems;
      List<const Item*> dispatched;
      List<DispatchedFunction> helped;
      for (const Forwarded& f : forwarded_) {
        if (!requested(f.name)) continue;
        // The rewrite reports these itself, in every copy.
        if (refused_by_rewrite(*f.first->fn())) continue;
        forwarded.push_back(&f);
        problems.push_back(check(f));
        if (!problems.back()) continue;
        dispatched.push_back(f.first);
        helped.push_back(DispatchedFunction{f.first, !by_number(*f.first)});
      }
      emit_dispatcher_uses(out_, in_, items, dispatched,
                           syntax::call_site_at(in_[module_.mod()->name].span));
      doc_items(items, dispatched);
      for (TokenIndex name : dispatch_.functions) {
        if (find(unraw(attr_[name].text)) == nullptr) {
          emit_error(out_, names_, syntax::make_error(attr_[name].span, msg::kDispatchNotExported));
        }
      }
      for (size_t i = 0; i < forwarded.size(); ++i) {
        if (problems[i]) {
          function(*forwarded[i]);
        } else {
          emit_error(out_, names_, problems[i].error());
        }
      }
      if (!dispatched.empty() && !no_std()) select_.helpers(helped);
    });
  }

 private:
  bool no_std() const { return static_cast<bool>(dispatch_.no_std); }

  // The module attributes the dispatcher carries: docs, `cfg` and lint levels.
  bool carried(const Attribute& a) const {
    auto is = [&](Str path) { return syntax::is_path_eq(in_, a.path, path); };
    if (a.form == Attribute::Form::NameValue) return is("doc");
    if (a.form == Attribute::Form::List) return is("cfg") || is("allow") || is("deny");
    return false;
  }

  // A function's attributes that its dispatcher carries, as the copies' wrappers do: docs,
  // `must_use`, `deprecated`, `track_caller`, `cfg`s and lint levels, and the `cfg_attr`s that
  // hold some of them (with those alone).
  bool carried_by_function(const Attribute& a) const {
    if (is_marker(in_, a)) return false;
    uint8_t place = kNowhere;
    AttributeFacts facts;
    return place_function_attribute(in_, a, place, facts) && (place & kDispatcher) != 0;
  }

  // A `track_caller` function calls the copies directly, through the cached copy number: a call
  // through a function pointer reports the location of the copy, not of the caller.
  bool tracks_caller(const Item& item) const {
    for (const Attribute& a : item.attrs) {
      if (carried_by_function(a) && holds_attribute(in_, a, "track_caller")) return true;
    }
    return false;
  }

  // Whether the dispatcher of `item` calls by the cached copy number, not a cached pointer: a
  // generic function, whose static would be one for every instantiation, or a `track_caller` one.
  bool by_number(const Item& item) const { return is_generic(*item.fn()) || tracks_caller(item); }

  void collect(const List<Item>& items) {
    for (const Item& item : items) {
      if (const TokenIndex name = defined_name(in_, item)) defined_.push_back(name);
      if (item.kind != syntax::ItemKind::Function || !exported(in_, item) || is_test(item)) {
        continue;
      }
      const FnItem& fn = *item.fn();
      const Str name = unraw(in_[fn.name].text);
      Forwarded* f = find(name);
      if (f == nullptr) {
        forwarded_.push_back(Forwarded{name, {}, {}, nullptr});
        f = &forwarded_.back();
        for (size_t k = 0; k < copies_.size(); ++k) f->by_copy.push_back(nullptr);
      }
      f->definitions.push_back(&item);
      for (size_t k = 0; k < copies_.size(); ++k) {
        if (f->by_copy[k] == nullptr && kept_by(in_, item, copies_[k].filter)) {
          f->by_copy[k] = &item;
        }
      }
    }
    // The first definition some copy keeps, in the order written; else the first one.
    for (Forwarded& f : forwarded_) {
      for (const Item* d : f.definitions) {
        if (kept(f, d)) {
          f.first = d;
          break;
        }
      }
      if (f.first == nullptr) f.first = f.definitions[0];
    }
  }

  static bool kept(const Forwarded& f, const Item* definition) {
    for (const Item* k : f.by_copy) {
      if (k == definition) return true;
    }
    return false;
  }

  // A `#[test]` function exists in test builds alone, and is run by the harness, not called.
  bool is_test(const Item& item) const {
    for (const Attribute& a : item.attrs) {
      if (a.form == Attribute::Form::Path && syntax::is_path_eq(in_, a.path, "test")) return true;
    }
    return false;
  }

  Forwarded* find(Str name) {
    for (Forwarded& f : forwarded_) {
      if (f.name == name) return &f;
    }
    return nullptr;
  }

  bool requested(Str name) const {
    if (dispatch_.functions.empty()) return true;
    for (TokenIndex n : dispatch_.functions) {
      if (unraw(attr_[n].text) == name) return true;
    }
    return false;
  }

  syntax::Status refuse(const FnItem& fn, Str reason, Str detail = {}) {
    Text message(msg::kCannotForward);
    message += reason;
    if (!detail.empty()) {
      message += detail;
      message += msg::kForwardNamesItemEnd;
    }
    if (dispatch_.functions.empty()) message += msg::kForwardNameThem;
    return syntax::make_error(in_[fn.name].span, message);
  }

  // Whether `f` can be forwarded: the first problem of its definitions.
  syntax::Status check(const Forwarded& f) {
    for (const Item* d : f.definitions) {
      const FnItem& fn = *d->fn();
      if (fn.unsafe_kw) return refuse(fn, msg::kForwardUnsafe);
      if (fn.const_kw) return refuse(fn, msg::kForwardConst);
      if (fn.async_kw) return refuse(fn, msg::kForwardAsync);
      if (!fn.abi.empty()) return refuse(fn, msg::kForwardAbi);
      for (const Param& p : fn.params) {
        if (p.first_attr) return refuse(fn, msg::kForwardParamAttribute);
      }
    }
    const FnItem& first = *f.first->fn();
    for (const Item* kept : f.by_copy) {
      if (kept == nullptr) return refuse(*f.definitions[0]->fn(), msg::kForwardMarkers);
    }
    for (const Item* d : f.definitions) {
      if (d != f.first && kept(f, d) && !same_signature(in_, first, *d->fn())) {
        return refuse(*d->fn(), msg::kForwardSignatures);
      }
    }
    if (names_impl(in_, first.ret)) return refuse(first, msg::kForwardImplTrait);
    Str named;
    each_token(in_, signature(first), [&](const syntax::Token& t) {
      if (!named.empty() || t.kind != syntax::TokenKind::Ident) return;
      for (TokenIndex d : defined_) {
        if (in_[d].text == t.text) named = t.text;
      }
    });
    if (!named.empty()) return refuse(first, msg::kForwardNamesItem, named);
    return syntax::Status::success();
  }

  // The module's items that the docs may link to and the dispatcher does not define, imported
  // from the first copy that keeps each, for rustdoc alone: the items visible beside the module,
  // other than macros and the forwarded functions.
  void doc_items(const List<Item>& items, const List<const Item*>& dispatched) {
    const SpanId at = syntax::call_site_at(in_[module_.mod()->name].span);
    List<Str> done;
    for (const Item& item : items) {
      TokenIndex name = defined_name(in_, item);
      if (item.kind == syntax::ItemKind::Function && !is_test(item)) name = item.fn()->name;
      if (!name || !exported(in_, item) || in_.is_ident(item.head, "macro_rules")) continue;
      const Str text = unraw(in_[name].text);
      bool skip = false;
      for (Str d : done) skip = skip || d == text;
      for (const Item* d : dispatched) skip = skip || unraw(in_[d->fn()->name].text) == text;
      size_t k = 0;
      while (k < copies_.size() && !kept_by(in_, item, copies_[k].filter)) ++k;
      if (skip || k == copies_.size()) continue;
      done.push_back(text);
      select_.cfg(at, [&] { out_.ident("doc", at); });
      for (const Attribute& a : item.attrs) {
        if (a.form == Attribute::Form::List && syntax::is_path_eq(in_, a.path, "cfg")) {
          out_.copy(in_, a.range());
        }
      }
      out_.ident("use", at).ident("super", at).colons(at);
      out_.ident(copies_[k].name, in_[module_.mod()->name].span).colons(at).copy(in_, name);
      out_.punct(';', false, at);
    }
  }

  // Whether the dispatcher of `fn` matches a cached index rather than calling through a pointer:
  // a `static` in a generic function is one for all its instantiations.
  bool is_generic(const FnItem& fn) const {
    if (!fn.generics.params.empty() || !fn.generics.where.empty()) return true;
    for (const Param& p : fn.params) {
      if (names_impl(in_, p.type)) return true;
    }
    return false;
  }

  // The forwarding function.
  void function(const Forwarded& f) {
    const Item& item = *f.first;
    const FnItem& fn = *item.fn();
    const SpanId at = syntax::call_site_at(in_[fn.name].span);
    List<Argument> args;
    for (size_t i = 0; i < fn.params.size(); ++i) {
      const Param& p = fn.params[i];
      Argument a;
      a.type = p.type;
      a.binding = binding_identifier(in_, p.pattern);
      if (!a.binding) {
        a.generated = names_.wildcard_argument(i);
        a.span = in_[p.pattern.first()].span;
      }
      args.push_back(a);
    }
    const bool numbered = by_number(item);
    const bool nameable = [&] {
      for (const Argument& a : args) {
        if (names_impl(in_, a.type)) return false;
      }
      return true;
    }();
    auto arg_name = [&](const Argument& a) {
      if (a.binding) {
        out_.copy(in_, a.binding);
      } else {
        out_.ident(a.generated, a.span);
      }
    };
    auto call_args = [&] {
      out_.paren([&] {
        for (size_t i = 0; i < args.size(); ++i) {
          if (i > 0) out_.punct(',', false, at);
          arg_name(args[i]);
        }
      });
    };
    auto params = [&] {
      for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0) out_.punct(',', false, at);
        arg_name(args[i]);
        out_.punct(':', false, at).copy(in_, args[i].type);
      }
    };
    // `super::copy::name::<T, N>`
    auto target = [&](size_t k) {
      out_.ident("super", at).colons(at);
      out_.ident(copies_[k].name, in_[module_.mod()->name].span).colons(at).copy(in_, fn.name);
      syntax::render_turbofish(out_, in_, fn.generics);
    };
    // `fn(A, B) -> R`
    auto pointer_type = [&] {
      out_.ident("fn", at).paren([&] {
        for (size_t i = 0; i < args.size(); ++i) {
          if (i > 0) out_.punct(',', false, at);
          out_.copy(in_, args[i].type);
        }
      });
      out_.copy(in_, fn.ret);
    };
    // Every copy but `skip` counts as used where the call names another: as a function item, or,
    // where `impl Trait` parameters leave its type unnameable, as a call that never runs.
    auto mention_others = [&](size_t skip) {
      for (size_t j = 0; j < copies_.size(); ++j) {
        if (j == skip) continue;
        select_.cfg_condition(j, at);
        if (nameable) {
          out_.ident("let", at).ident("_", at).punct('=', false, at);
          target(j);
          out_.punct(';', false, at);
        } else {
          out_.ident("if", at).ident("false", at).brace([&] {
            out_.ident("return", at);
            target(j);
            call_args();
            out_.punct(';', false, at);
          });
        }
      }
    };

    bool deprecated = false;
    for (const Attribute& a : item.attrs) {
      if (!carried_by_function(a)) continue;
      // An `expect` as `allow`: the lint it expects fires in the copies' bodies, not here.
      emit_function_attribute(out_, in_, a, kDispatcher, true);
      deprecated = deprecated || holds_attribute(in_, a, "deprecated");
    }
    // The copies are deprecated too, and the dispatcher names them.
    if (deprecated) {
      out_.punct('#', false, at).bracket([&] {
        out_.ident("allow", at).paren([&] { out_.ident("deprecated", at); });
      });
    }
    out_.punct('#', false, at).bracket([&] { out_.ident("inline", at); });
    out_.copy(in_, item.vis).copy(in_, fn.fn_kw).copy(in_, fn.name);
    syntax::render_declaration(out_, in_, fn.generics);
    out_.regroup(in_, fn.params_group, params);
    out_.copy(in_, fn.ret);
    syntax::render_where(out_, in_, fn.generics);
    out_.regroup(in_, fn.body.group, [&] {
      for (size_t k = 0; k < copies_.size(); ++k) {
        if (!select_.may_be_direct(k)) continue;
        select_.cfg(at, [&] { select_.direct(k, at); });
        out_.brace([&] {
          mention_others(k);
          out_.ident("return", at);
          target(k);
          call_args();
          out_.punct(';', false, at);
        });
      }
      select_.cfg(at, [&] { out_.ident("not", at).paren([&] { select_.any_direct(at); }); });
      out_.brace([&] {
        if (no_std()) {
          mention_others(copies_.size());
          select_.panic(at);
        } else if (numbered) {
          generic_call(f, at, target, call_args);
        } else {
          pointer_call(at, fn.ret, args, params, pointer_type, target, call_args);
        }
      });
    });
  }

  // `match CHOSEN { N => copy N, ..., _ => choose, then call again }`, the best copy first.
  template <class Target, class Args>
  void generic_call(const Forwarded& f, SpanId at, Target& target, Args& call_args) {
    const FnItem& fn = *f.first->fn();
    out_.ident("match", at).ident("__dispatch__", at).colons(at).ident("CHOSEN", at);
    out_.punct('.', false, at).ident("load", at).paren([&] { select_.relaxed(at); });
    out_.brace([&] {
      for (size_t k = copies_.size(); k-- > 0;) {
        select_.cfg_condition(k, at);
        out_.literal(select_.copy_number(k), at).punct('=', true, at).punct('>', false, at);
        target(k);
        call_args();
        out_.punct(',', false, at);
      }
      out_.ident("_", at).punct('=', true, at).punct('>', false, at).brace([&] {
        out_.ident("__dispatch__", at).colons(at).ident("choose", at).paren([] {});
        // `self::`, since a parameter of the same name would shadow the function.
        out_.punct(';', false, at).ident("self", at).colons(at);
        out_.copy(in_, fn.name);
        syntax::render_turbofish(out_, in_, fn.generics);
        call_args();
      });
    });
  }

  // A function pointer held in a static, that starts out at a resolver which chooses the copy,
  // stores its function and calls it.
  template <class Params, class Pointer, class Target, class Args>
  void pointer_call(SpanId at, Range ret, const List<Argument>& args, Params& params,
                    Pointer& pointer_type, Target& target, Args& call_args) {
    // The static is in scope in the parameters' patterns and the local beside the parameters:
    // names that no parameter binds.
    List<Str> bound;
    for (const Argument& a : args) {
      if (a.binding) bound.push_back(unraw(in_[a.binding].text));
    }
    const Str pointer = names_.unbound("__DISPATCH_POINTER__", bound);
    const Str copy = names_.unbound("__dispatch_copy__", bound);
    out_.ident("static", at).ident(pointer, at).punct(':', false, at);
    select_.core_path({"sync", "atomic", "AtomicPtr"}, at);
    out_.punct('<', false, at).paren([] {}).punct('>', false, at).punct('=', false, at);
    select_.core_path({"sync", "atomic", "AtomicPtr", "new"}, at);
    out_.paren([&] {
      out_.ident("__dispatch_resolve__", at).ident("as", at).punct('*', false, at);
      out_.ident("mut", at).paren([] {});
    });
    out_.punct(';', false, at);
    out_.ident("fn", at).ident("__dispatch_resolve__", at).paren(params);
    out_.copy(in_, ret);
    out_.brace([&] {
      out_.ident("let", at).ident(copy, at).punct(':', false, at);
      pointer_type();
      out_.punct('=', false, at).ident("match", at);
      out_.ident("__dispatch__", at).colons(at).ident("chosen", at).paren([] {});
      out_.brace([&] {
        for (size_t k = copies_.size(); k-- > 0;) {
          select_.cfg_condition(k, at);
          out_.literal(select_.copy_number(k), at).punct('=', true, at).punct('>', false, at);
          target(k);
          out_.punct(',', false, at);
        }
        out_.ident("_", at).punct('=', true, at).punct('>', false, at);
        select_.core_path({"unreachable"}, at);
        out_.punct('!', false, at).paren([] {}).punct(',', false, at);
      });
      out_.punct(';', false, at);
      out_.ident(pointer, at).punct('.', false, at).ident("store", at).paren([&] {
        out_.ident(copy, at).ident("as", at).punct('*', false, at).ident("mut", at);
        out_.paren([] {}).punct(',', false, at);
        select_.relaxed(at);
      });
      out_.punct(';', false, at).ident(copy, at);
      call_args();
    });
    out_.ident("let", at).ident(copy, at).punct(':', false, at);
    pointer_type();
    out_.punct('=', false, at).ident("unsafe", at).brace([&] {
      select_.core_path({"mem", "transmute"}, at);
      out_.colons(at).punct('<', false, at).punct('*', false, at).ident("mut", at).paren([] {});
      out_.punct(',', false, at);
      pointer_type();
      out_.punct('>', false, at).paren([&] {
        out_.ident(pointer, at).punct('.', false, at).ident("load", at);
        out_.paren([&] { select_.relaxed(at); });
      });
    });
    out_.punct(';', false, at).ident(copy, at);
    call_args();
  }

  Builder& out_;
  Names& names_;
  const TokenBuffer& attr_;
  const Dispatch& dispatch_;
  const TokenBuffer& in_;
  const Item& module_;
  const List<DispatchCopy>& copies_;
  CopySelection select_;
  List<Forwarded> forwarded_;
  List<TokenIndex> defined_;
};

}  // namespace

void emit_dispatcher(Builder& out, Names& names, const TokenBuffer& attr, const Dispatch& dispatch,
                     const TokenBuffer& in, const Item& module, const List<DispatchCopy>& copies) {
  const syntax::ModItem& m = *module.mod();
  if (!m.body.group || copies.empty()) return;
  auto items = syntax::parse_items(syntax::body_items(in, m.body));
  if (!items) return;  // the copies report it
  DispatcherWriter(out, names, attr, dispatch, in, module, copies).write(*items);
}

}  // namespace utf::rewrite
