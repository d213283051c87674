// Parsed items: functions in full, impl blocks and modules by their parts, every other item as an
// exact token range.
//
// Parsed syntax holds index ranges into the token buffer it was parsed from; it copies no tokens.
// The bodies of impl blocks and modules are parsed on demand (`parse_items`), one level at a time,
// so parsing never recurses into nested items. The parser accepts every item form the compiler
// accepts; items it does not rewrite keep only their extent, attributes and visibility.
#pragma once

#include <cstdint>
#include <new>

#include "base/function_ref.h"
#include "base/list.h"
#include "base/str.h"
#include "base/utility.h"
#include "syntax/builder.h"
#include "syntax/cursor.h"
#include "syntax/error.h"
#include "syntax/token.h"

namespace utf::syntax {

struct Attribute {
  enum class Form : uint8_t { Path, List, NameValue, Other };
  TokenIndex pound;    // the `#`
  TokenIndex bracket;  // the bracket group's Open
  Range tokens;        // `#`, the `!` of an inner attribute, and the bracket group
  bool inner = false;  // `#![...]`
  Form form = Form::Other;
  Range path;       // the path inside the brackets
  TokenIndex args;  // list form: the group after the path
  Range range() const { return tokens; }
};

struct GenericParam {
  enum class Kind : uint8_t { Lifetime, Type, Const };
  Kind kind = Kind::Type;
  Range decl;  // attributes, name and bounds: the declaration without its default
  Range name;  // the lifetime (`'` and identifier) or the identifier
};

struct Generics {
  List<GenericParam> params;
  Range where;  // `where` and its predicates; empty when there are none
};

struct Param {
  enum class Kind : uint8_t { Receiver, Typed, Variadic };
  Kind kind = Kind::Typed;
  Range range;            // the whole parameter, attributes included
  TokenIndex first_attr;  // the `#` of its first attribute
  Range body;             // the parameter after its attributes
  // Receiver: `self`, the `mut` of `mut self`, whether it is `&...self`, its `:` if typed.
  TokenIndex self_token;
  TokenIndex mut_token;
  bool by_reference = false;
  // Receiver with a type, or typed parameter: the `:`.
  TokenIndex colon;
  Range pattern;  // typed parameter, with a `$p:pat` fragment looked through
  Range type;     // typed parameter
};

// The brace-delimited body of a function, impl block or module: its group, its inner attributes,
// and the tokens after them.
struct Body {
  TokenIndex group;
  List<Attribute> inner_attrs;  // `#![...]` at the head of the body
  Range items;                  // the tokens after the inner attributes
};

struct FnItem {
  TokenIndex default_kw, const_kw, async_kw, unsafe_kw;
  Range abi;  // `extern` and its optional ABI string
  TokenIndex fn_kw, name;
  Generics generics;
  TokenIndex params_group;
  List<Param> params;
  Range ret;  // `->` and the type
  Body body;  // `body.group` is None when declared with `;`
};

struct ImplItem {
  TokenIndex default_kw, unsafe_kw, impl_kw;
  Range generics_tokens;  // `<...>` as written; empty when absent
  Generics generics;      // parameters and where clause
  Range trait_part;       // `!`, trait path and `for`; empty for an inherent impl
  Range self_type;
  Range body_tree;  // the token tree holding the body (the brace group, or an invisible group
                    // around it)
  Body body;
};

struct ModItem {
  TokenIndex unsafe_kw, mod_kw, name;
  Range body_tree;  // the token tree holding the body, or the `;`
  Body body;        // `body.group` is None for `mod name;`
  TokenIndex semi;
};

enum class ItemKind : uint8_t { Function, Impl, Module, Other, Raw };

// The parts of a function, an impl block or a module, or nothing: a tagged union (no <variant>:
// see base/README.md).
class ItemParts {
 public:
  ItemParts() {}
  ItemParts(const ItemParts& other) { take(other); }
  ItemParts(ItemParts&& other) noexcept { take(utf::move(other)); }
  ItemParts& operator=(const ItemParts&) = delete;
  ItemParts& operator=(ItemParts&& other) noexcept {
    if (this != &other) {
      reset();
      take(utf::move(other));
    }
    return *this;
  }
  ~ItemParts() { reset(); }

  // Replaces the parts with default ones of type `T` and returns them.
  template <class T>
  T& emplace() {
    reset();
    T* parts = new (&storage_) T();
    which_ = kind_of(parts);
    return *parts;
  }
  const FnItem* fn() const { return which_ == Which::Fn ? &storage_.fn : nullptr; }
  const ImplItem* impl() const { return which_ == Which::Impl ? &storage_.impl : nullptr; }
  const ModItem* mod() const { return which_ == Which::Mod ? &storage_.mod : nullptr; }

 private:
  enum class Which : uint8_t { None, Fn, Impl, Mod };
  static Which kind_of(const FnItem*) { return Which::Fn; }
  static Which kind_of(const ImplItem*) { return Which::Impl; }
  static Which kind_of(const ModItem*) { return Which::Mod; }

  // Copies or moves the parts of `other` into this empty one.
  template <class Other>
  void take(Other&& other) {
    switch (other.which_) {
      case Which::Fn:
        new (&storage_.fn) FnItem(utf::forward<Other>(other).storage_.fn);
        break;
      case Which::Impl:
        new (&storage_.impl) ImplItem(utf::forward<Other>(other).storage_.impl);
        break;
      case Which::Mod:
        new (&storage_.mod) ModItem(utf::forward<Other>(other).storage_.mod);
        break;
      case Which::None:
        break;
    }
    which_ = other.which_;
  }
  void reset() {
    switch (which_) {
      case Which::Fn:
        storage_.fn.~FnItem();
        break;
      case Which::Impl:
        storage_.impl.~ImplItem();
        break;
      case Which::Mod:
        storage_.mod.~ModItem();
        break;
      case Which::None:
        break;
    }
    which_ = Which::None;
  }

  union Storage {
    Storage() {}
    ~Storage() {}
    FnItem fn;
    ImplItem impl;
    ModItem mod;
  } storage_;
  Which which_ = Which::None;
};

struct Item {
  ItemKind kind = ItemKind::Other;
  Range outer;               // all tokens of the item, with any invisible groups wrapped around it
  Range range;               // the item's own tokens
  List<Attribute> attrs;     // outer attributes, in order
  uint32_t after_attrs = 0;  // first token after the outer attributes
  Range vis;
  uint32_t head = 0;  // first token after attributes, visibility and a leading `unsafe`
  // The parts of a function (also one without a body), impl block or module; nothing otherwise.
  ItemParts parts;

  const FnItem* fn() const { return parts.fn(); }
  const ImplItem* impl() const { return parts.impl(); }
  const ModItem* mod() const { return parts.mod(); }
};

// Parses one item at the cursor and moves past it.
Expected<Item> parse_item(Cursor& c);

// Parses the items of a module or impl body, from `begin` to the end of the cursor's scope.
Expected<List<Item>> parse_items(Cursor c);

// Parses `#[...]` (outer) or `#![...]` (inner) attributes at the cursor.
List<Attribute> parse_attributes(Cursor& c, bool inner);

// Sets the form, path and arguments of `a` from the meta tokens `meta` (the contents of an
// attribute's brackets, or one attribute of a `cfg_attr`), looked through invisible groups.
void classify_meta(const TokenBuffer& buf, Range meta, Attribute& a);

// The items of a body, from the tokens after its inner attributes to its end.
Cursor body_items(const TokenBuffer& buf, const Body& body);

// Whether an attribute path equals a `::`-separated text.
bool is_path_eq(const TokenBuffer& buf, Range path, Str text);
// Whether the last segment of a path is the identifier `segment`, written raw or not (`segment`,
// `a::segment`, `r#segment`): what names a macro however its crate is reached.
bool is_path_last(const TokenBuffer& buf, Range path, Str segment);

// The parameters in the order a generic list must give them: lifetimes first.
List<const GenericParam*> in_order(const Generics& g);

// Renderings of a generic parameter list: declaration form (without defaults), argument form
// (names only), turbofish (`::` and the type and const names; lifetimes are left to inference),
// and the where clause (nothing without predicates). `write`, when given, writes each
// parameter's declaration or the where clause in place of a copy, for a rewrite inside bounds.
using WriteRange = FunctionRef<void(Range)>;
void render_declaration(Builder& b, const TokenBuffer& in, const Generics& g,
                        WriteRange write = {});
void render_arguments(Builder& b, const TokenBuffer& in, const Generics& g);
void render_turbofish(Builder& b, const TokenBuffer& in, const Generics& g);
void render_where(Builder& b, const TokenBuffer& in, const Generics& g, WriteRange write = {});

}  // namespace utf::syntax
