// Parsed items: functions in full, impl blocks and modules by their parts, every other item as an
// exact token range.
//
// Parsed syntax holds index ranges into the token buffer it was parsed from; it copies no tokens.
// The bodies of impl blocks and modules are parsed on demand (`parse_items`), one level at a time,
// so parsing never recurses into nested items. The parser accepts every item form the compiler
// accepts; items it does not rewrite keep only their extent, attributes and visibility.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "syntax/box.h"
#include "syntax/builder.h"
#include "syntax/cursor.h"
#include "syntax/error.h"
#include "syntax/token.h"

namespace utf::syntax {

inline constexpr uint32_t kNone = UINT32_MAX;

struct Attribute {
  enum class Form : uint8_t { Path, List, NameValue, Other };
  uint32_t pound = 0;    // the `#`
  uint32_t end = 0;      // one past the bracket group
  uint32_t bracket = 0;  // the bracket group's Open
  bool inner = false;    // `#![...]`
  Form form = Form::Other;
  Range path;            // the path inside the brackets
  uint32_t args = kNone;  // list form: the group after the path
  Range range() const { return {pound, end}; }
};

struct GenericParam {
  enum class Kind : uint8_t { Lifetime, Type, Const };
  Kind kind = Kind::Type;
  Range decl;  // attributes, name and bounds: the declaration without its default
  Range name;  // the lifetime (`'` and identifier) or the identifier
};

struct Generics {
  std::vector<GenericParam> params;
  Range where;  // `where` and its predicates; empty when there are none
};

struct Param {
  enum class Kind : uint8_t { Receiver, Typed, Variadic };
  Kind kind = Kind::Typed;
  Range range;                 // the whole parameter, attributes included
  uint32_t first_attr = kNone;  // the `#` of its first attribute
  Range body;                  // the parameter after its attributes
  // Receiver: `self`, the `mut` of `mut self`, whether it is `&...self`, its `:` if typed.
  uint32_t self_token = kNone;
  uint32_t mut_token = kNone;
  bool by_reference = false;
  // Receiver with a type, or typed parameter: the `:`.
  uint32_t colon = kNone;
  Range pattern;  // typed parameter, with a `$p:pat` fragment looked through
  Range type;     // typed parameter
};

struct FnItem {
  std::vector<Attribute> inner_attrs;  // `#![...]` at the head of the body
  uint32_t default_kw = kNone, const_kw = kNone, async_kw = kNone, unsafe_kw = kNone;
  Range abi;  // `extern` and its optional ABI string
  uint32_t fn_kw = 0, name = 0;
  Generics generics;
  uint32_t params_group = 0;
  std::vector<Param> params;
  Range ret;               // `->` and the type
  uint32_t body = kNone;   // the body's brace group; kNone when declared with `;`
  uint32_t body_items = 0;  // first token of the body after its inner attributes
};

struct ImplItem {
  uint32_t default_kw = kNone, unsafe_kw = kNone, impl_kw = 0;
  Range generics_tokens;  // `<...>` as written; empty when absent
  Generics generics;      // parameters and where clause
  Range trait_part;       // `!`, trait path and `for`; empty for an inherent impl
  Range self_type;
  uint32_t body_tree = 0;  // the token tree holding the body (the brace group, or an invisible group around it)
  uint32_t body = 0;       // brace group
  std::vector<Attribute> inner_attrs;
  uint32_t body_items = 0;
};

struct ModItem {
  uint32_t unsafe_kw = kNone, mod_kw = 0, name = 0;
  uint32_t body_tree = kNone;  // the token tree holding the body, or the `;`
  uint32_t body = kNone;       // brace group; kNone for `mod name;`
  uint32_t semi = kNone;
  std::vector<Attribute> inner_attrs;
  uint32_t body_items = 0;
};

enum class ItemKind : uint8_t { Function, Impl, Module, Other, Raw };

struct Item {
  ItemKind kind = ItemKind::Other;
  Range outer;  // all tokens of the item, with any invisible groups wrapped around it
  Range range;  // the item's own tokens
  std::vector<Attribute> attrs;  // outer attributes, in order
  uint32_t after_attrs = 0;      // first token after the outer attributes
  Range vis;
  uint32_t head = 0;  // first token after attributes, visibility and a leading `unsafe`
  Box<FnItem> fn;
  Box<ImplItem> impl;
  Box<ModItem> mod;
};

// Parses one item at the cursor and moves past it.
Expected<Item> parse_item(Cursor& c);

// Parses the items of a module or impl body, from `begin` to the end of the cursor's scope.
Expected<std::vector<Item>> parse_items(Cursor c);

// Parses `#[...]` (outer) or `#![...]` (inner) attributes at the cursor.
std::vector<Attribute> parse_attributes(Cursor& c, bool inner);

// Whether an attribute path equals a `::`-separated text.
bool is_path_eq(const TokenBuffer& buf, Range path, std::string_view text);
// Whether the last segment of a path is the identifier `segment`, written raw or not (`segment`,
// `a::segment`, `r#segment`): what names a macro however its crate is reached.
bool is_path_last(const TokenBuffer& buf, Range path, std::string_view segment);

// The parameters in the order a generic list must give them: lifetimes first.
std::vector<const GenericParam*> in_order(const Generics& g);

// Renderings of a generic parameter list: declaration form (without defaults), argument form
// (names only), turbofish (`::` and the type and const names; lifetimes are left to inference),
// and the where clause (nothing without predicates). `write`, when given, writes each
// parameter's declaration or the where clause in place of a copy, for a rewrite inside bounds.
using WriteRange = std::function<void(Range)>;
void render_declaration(Builder& b, const TokenBuffer& in, const Generics& g,
                        const WriteRange& write = {});
void render_arguments(Builder& b, const TokenBuffer& in, const Generics& g);
void render_turbofish(Builder& b, const TokenBuffer& in, const Generics& g);
void render_where(Builder& b, const TokenBuffer& in, const Generics& g, const WriteRange& write = {});

}  // namespace utf::syntax
