#include "rewrite/dispatcher_uses.h"

namespace utf::rewrite {
namespace {

using syntax::Cursor;
using syntax::Range;
using syntax::SpanId;
using syntax::Step;
using syntax::TokenIndex;
using syntax::TokenKind;

// Names that a signature may start a path with and that no import of the module provides: the
// primitive types, the prelude's types and traits, keywords that start paths or types, and the
// crates every edition can name.
constexpr Str kResolvedWithoutImports[] = {
    // Primitive types.
    "bool", "char", "str", "u8", "u16", "u32", "u64", "u128", "usize", "i8", "i16", "i32", "i64",
    "i128", "isize", "f16", "f32", "f64", "f128",
    // The prelude's types, variants and traits.
    "Option", "Some", "None", "Result", "Ok", "Err", "Box", "String", "Vec", "ToOwned", "ToString",
    "Copy", "Clone", "Send", "Sync", "Sized", "Unpin", "Drop", "Fn", "FnMut", "FnOnce", "AsRef",
    "AsMut", "From", "Into", "TryFrom", "TryInto", "FromIterator", "Iterator", "IntoIterator",
    "DoubleEndedIterator", "ExactSizeIterator", "Extend", "Default", "Eq", "PartialEq", "Ord",
    "PartialOrd", "Future", "IntoFuture",
    // Keywords in types and paths.
    "Self", "self", "super", "crate", "$crate", "dyn", "impl", "for", "where", "mut", "const",
    "unsafe", "extern", "fn", "as",
    // Crates.
    "std", "core", "alloc"};

bool listed(const List<Str>& list, Str name) {
  for (Str s : list) {
    if (s == name) return true;
  }
  return false;
}

// The identifiers of `r` that start a path: not after `::` or `'` (a lifetime), and not an
// associated item bound with `=` (`Item = u32`). Flat, inside groups too.
void path_starts(const TokenBuffer& in, Range r, List<Str>& out) {
  for (uint32_t i = r.begin; i < r.end; ++i) {
    const syntax::Token& t = in[i];
    if (t.kind == TokenKind::Open) in.request_contents(TokenIndex(i));
    if (t.kind != TokenKind::Ident) continue;
    if (i > r.begin && in.is_punct(i - 1, '\'')) continue;
    if (i > r.begin + 1 && in.is_punct(i - 1, ':') && in.is_punct(i - 2, ':') && in[i - 2].joint) {
      continue;
    }
    if (i + 1 < r.end && in.is_punct(i + 1, '=') && !in[i + 1].joint) continue;
    out.push_back(unraw(t.text));
  }
}

// What the dispatched signatures start paths with: `needed` holds the names that resolve outside
// the function, `unexplained` those of them that no explicit import, primitive or prelude name
// accounts for.
struct SignatureNames {
  List<Str> needed;
  bool unexplained = false;
};

// The depth of nested groups in a `use` tree that is taken apart.
constexpr size_t kMaxGroupDepth = 16;

// One imported name of a `use` tree: the prefixes of the groups it stands in, then its own part.
struct UseLeaf {
  enum class Kind : uint8_t { Name, SelfName, Glob };
  List<Range> prefix;  // each ends with `::`, or is empty for a group at the start
  Range tail;          // `Name`, `Name as Other`, `self`, `self as Other`, or `path::*`
  Kind kind = Kind::Name;
  Str name;  // the name it brings into scope; empty for a glob
};

// The leaves of the `use` item's tree, or false where it holds something this does not take
// apart (an invisible group, groups nested too deeply, a shape the compiler would refuse). `as _`
// imports are left out: no signature names them.
bool use_leaves(const TokenBuffer& in, Range tree, List<UseLeaf>& leaves) {
  for (uint32_t i = tree.begin; i < tree.end; ++i) {
    if (in[i].kind == TokenKind::Open) {
      in.request_contents(TokenIndex(i));
      if (in[i].delim == syntax::Delim::None) return false;
    }
  }
  struct Pending {
    Cursor trees;
    List<Range> prefix;
  };
  // Depth first, so that the leaves come in the order written; the groups being read are on a
  // list rather than the stack.
  List<Pending> open;
  open.push_back(Pending{Cursor::over(in, tree), {}});
  while (!open.empty()) {
    Cursor& c = open.back().trees;
    if (c.end()) {
      open.pop_back();
      continue;
    }
    // One tree, up to the next comma at this level.
    const Cursor start = c;
    uint32_t last = c.pos();
    uint32_t as_kw = 0;
    bool has_as = false;
    while (!c.end() && !c.punct(',')) {
      last = c.pos();
      if (in.is_ident(last, "as")) {
        has_as = true;
        as_kw = last;
      }
      c = c.tree().rest;
    }
    const Range one = start.until(c);
    if (Step comma = c.punct(',')) c = comma.rest;
    if (one.begin == one.end) continue;
    if (in.is_open(last, syntax::Delim::Brace)) {
      // Each leaf repeats the prefixes of its groups: deeper trees stay whole, so that the
      // output grows linearly with the input.
      if (open.size() > kMaxGroupDepth) return false;
      Pending nested{Cursor::inside(in, TokenIndex(last)), open.back().prefix};
      nested.prefix.push_back(Range{one.begin, last});
      open.push_back(static_cast<Pending&&>(nested));
      continue;
    }
    const List<Range>& prefix = open.back().prefix;
    UseLeaf leaf{prefix, one, UseLeaf::Kind::Name, {}};
    if (in.is_punct(last, '*')) {
      leaf.kind = UseLeaf::Kind::Glob;
    } else if (in[last].kind != TokenKind::Ident) {
      return false;
    } else if (has_as) {
      if (last != as_kw + 1) return false;
      if (in[last].text == "_") continue;
      if (in.is_ident(one.begin, "self")) leaf.kind = UseLeaf::Kind::SelfName;
      leaf.name = unraw(in[last].text);
    } else if (in.is_ident(last, "self")) {
      // `a::{self}`: the name is the segment before the group's `::`.
      if (last != one.begin || prefix.empty()) return false;
      const Range before = prefix.back();
      if (before.end - before.begin < 3 || in[before.end - 3].kind != TokenKind::Ident) {
        return false;
      }
      leaf.kind = UseLeaf::Kind::SelfName;
      leaf.name = unraw(in[before.end - 3].text);
    } else {
      leaf.name = unraw(in[last].text);
    }
    leaves.push_back(static_cast<UseLeaf&&>(leaf));
  }
  return true;
}

// A `use` of the module that the dispatcher may repeat: not starting at `self`, without markers.
bool repeatable_use(const TokenBuffer& in, const Item& item) {
  if (item.kind != syntax::ItemKind::Other || !in.is_ident(item.head, "use")) return false;
  for (const syntax::Attribute& a : item.attrs) {
    if (!a.inner && a.form == syntax::Attribute::Form::List &&
        syntax::is_path_eq(in, a.path, "for_target_feature")) {
      return false;
    }
  }
  return !Cursor::over(in, Range{item.head + 1, item.range.end}).ident("self");
}

// The tree of a `use` item: between `use` and `;`.
Range use_tree(const TokenBuffer& in, const Item& item) {
  uint32_t end = item.range.end;
  if (end > item.head + 1 && in.is_punct(end - 1, ';')) --end;
  return Range{item.head + 1, end};
}

SignatureNames signature_names(const TokenBuffer& in, const List<Item>& items,
                               const List<const Item*>& dispatched) {
  List<Str> imported;
  for (const Item& item : items) {
    if (item.kind != syntax::ItemKind::Other || !in.is_ident(item.head, "use")) continue;
    List<UseLeaf> leaves;
    if (!use_leaves(in, use_tree(in, item), leaves)) continue;
    for (const UseLeaf& leaf : leaves) {
      if (leaf.kind != UseLeaf::Kind::Glob) imported.push_back(leaf.name);
    }
  }
  SignatureNames names;
  for (const Item* item : dispatched) {
    const syntax::FnItem& fn = *item->fn();
    List<Str> own;  // the function's type and const parameters
    for (const syntax::GenericParam& g : fn.generics.params) {
      if (g.kind != syntax::GenericParam::Kind::Lifetime && g.name.end > g.name.begin) {
        own.push_back(unraw(in[g.name.begin].text));
      }
    }
    List<Str> starts;
    for (const syntax::GenericParam& g : fn.generics.params) path_starts(in, g.decl, starts);
    for (const syntax::Param& p : fn.params) path_starts(in, p.type, starts);
    path_starts(in, fn.ret, starts);
    path_starts(in, fn.generics.where, starts);
    for (Str s : starts) {
      if (listed(own, s)) continue;
      if (!listed(names.needed, s)) names.needed.push_back(s);
      bool explained = listed(imported, s);
      for (Str r : kResolvedWithoutImports) explained = explained || r == s;
      names.unexplained = names.unexplained || !explained;
    }
  }
  return names;
}

void allow_unused_imports(Builder& out, SpanId at) {
  out.punct('#', false, at).bracket([&] {
    out.ident("allow", at).paren([&] { out.ident("unused_imports", at); });
  });
}

}  // namespace

void emit_dispatcher_uses(Builder& out, const TokenBuffer& in, const List<Item>& items,
                          const List<const Item*>& dispatched, SpanId at) {
  const SignatureNames names = signature_names(in, items, dispatched);
  for (const Item& item : items) {
    if (!repeatable_use(in, item)) continue;
    // A re-export stays one, as in the copies.
    if (!item.vis.empty()) {
      emit_unchanged(out, in, item, item.attrs);
      continue;
    }
    List<UseLeaf> leaves;
    if (!use_leaves(in, use_tree(in, item), leaves)) {
      allow_unused_imports(out, at);
      emit_unchanged(out, in, item, item.attrs);
      continue;
    }
    for (const UseLeaf& leaf : leaves) {
      const bool glob = leaf.kind == UseLeaf::Kind::Glob;
      if (glob ? !names.unexplained : !listed(names.needed, leaf.name)) {
        // For rustdoc alone, where the docs' links resolve through it as in the copies.
        out.punct('#', false, at).bracket([&] {
          out.ident("cfg", at).paren([&] { out.ident("doc", at); });
        });
      } else if (glob) {
        allow_unused_imports(out, at);
      }
      for (const syntax::Attribute& a : item.attrs) out.copy(in, a.range());
      out.copy(in, TokenIndex(item.head));
      for (Range r : leaf.prefix) out.copy(in, r);
      if (leaf.kind == UseLeaf::Kind::SelfName) {
        out.brace([&] { out.copy(in, leaf.tail); });
      } else {
        out.copy(in, leaf.tail);
      }
      out.punct(';', false, at);
    }
  }
}

}  // namespace utf::rewrite
