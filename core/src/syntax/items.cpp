// The item parser: extents of all items, functions, impl blocks and modules by their parts.
#include "syntax/items.h"

#include <initializer_list>

#include "syntax/generics.h"
#include "syntax/messages.h"

namespace utf::syntax {
namespace {

// The identifier at the cursor is one of `words`.
bool ident_in(const Cursor& c, std::initializer_list<Str> words) {
  for (Str w : words) {
    if (c.ident(w)) return true;
  }
  return false;
}

// An invisible group that holds a visibility, as `$vis:vis` produces: empty, or `pub` and an
// optional group.
bool is_invisible_visibility(const Cursor& c) {
  const Step group = c.invisible();
  if (!group) return false;
  const Cursor inside = Cursor::over(c.buffer(), look_through(c.buffer(), c.until(group.rest)));
  if (inside.end()) return true;
  const Step pub = inside.ident("pub");
  if (!pub) return false;
  const Step scope = pub.rest.group(Delim::Paren);
  return pub.rest.end() || (scope && scope.rest.end());
}

Range parse_visibility(Cursor& c) {
  const Cursor begin = c;
  if (is_invisible_visibility(c)) {
    c = c.tree().rest;
    return begin.until(c);
  }
  if (!take(c, c.ident("pub"))) return begin.until(c);
  if (const Step scope = c.group(Delim::Paren)) {
    if (ident_in(Cursor::inside(c.buffer(), scope.token), {"crate", "self", "super", "in"}))
      c = scope.rest;
  }
  return begin.until(c);
}

// Moves past a `;` (at any angle depth), or past a brace group when `brace_ends`, at angle depth
// zero.
Status skip_to_item_end(Cursor& c, bool brace_ends) {
  const Cursor from = c;
  c = c.skip_until([&](const Cursor& at, int depth) {
    return at.punct(';') || (brace_ends && depth == 0 && at.opens_body(from));
  });
  if (c.end()) return c.error(brace_ends ? msg::kExpectedBodyOrSemicolon : msg::kExpectedSemicolon);
  c = c.tree().rest;
  return Status::success();
}

// `name! (...);`, `name! [...];`, `name! {...}`, `macro_rules! name {...}`, paths allowed.
Status skip_macro_invocation(Cursor& c) {
  take(c, c.path_sep());
  do {
    if (!take(c, c.ident())) return c.error(msg::kExpectedItem);
  } while (take(c, c.path_sep()));
  if (!take(c, c.punct('!'))) return c.error(msg::kExpectedItem);
  take(c, c.ident());  // macro_rules! name
  const Step args = c.group();
  if (!args || c.buffer()[args.token].delim == Delim::None)
    return c.error(msg::kExpectedParentheses);
  const bool brace = c.buffer()[args.token].delim == Delim::Brace;
  c = args.rest;
  if (!brace && !take(c, c.punct(';'))) return c.error(msg::kExpectedSemicolon);
  return Status::success();
}

// `...` and nothing after it: a C variadic.
bool is_dots(const Cursor& c) {
  const Step a = c.punct('.');
  const Step b = a ? a.rest.punct('.') : a;
  const Step d = b ? b.rest.punct('.') : b;
  return d && d.rest.end();
}

// One parameter of a function: the tokens of `c`.
Param parse_param(Cursor c) {
  Param p;
  p.range = c.rest();
  const List<Attribute> attrs = parse_attributes(c, false);
  if (!attrs.empty()) p.first_attr = attrs.front().pound;
  p.body = c.rest();
  if (is_dots(c)) {  // alone or as the type of a pattern
    p.kind = Param::Kind::Variadic;
    return p;
  }
  // Receiver: [& ['a] [mut]] self [: T]  or  mut self [: T]
  Cursor r = c;
  if (take(r, r.punct('&'))) {
    p.by_reference = true;
    take(r, r.lifetime());
    take(r, r.ident("mut"));
  } else {
    p.mut_token = take(r, r.ident("mut"));
  }
  if (const Step self = r.ident("self"); self && (self.rest.end() || self.rest.alone(':'))) {
    p.kind = Param::Kind::Receiver;
    p.self_token = self.token;
    p.colon = self.rest.alone(':').token;
    if (p.by_reference) p.mut_token = TokenIndex::None;
    return p;
  }
  p.mut_token = TokenIndex::None;
  p.by_reference = false;
  // Typed: pattern `:` type, split at the first lone `:` outside angle brackets.
  const Cursor colon =
      c.skip_until([](const Cursor& at, int depth) { return depth == 0 && at.alone(':'); });
  if (colon.end()) {
    p.type = c.rest();  // an anonymous parameter, as bodiless trait methods may have
    return p;
  }
  const Step sep = colon.alone(':');
  p.colon = sep.token;
  p.pattern = look_through(c.buffer(), c.until(colon));
  p.type = sep.rest.rest();
  if (is_dots(sep.rest)) p.kind = Param::Kind::Variadic;
  return p;
}

// The parameters in the parentheses `c` reads, split at commas outside angle brackets.
List<Param> parse_params(Cursor c) {
  List<Param> params;
  while (!c.end()) {
    const Cursor comma =
        c.skip_until([](const Cursor& at, int depth) { return depth == 0 && at.punct(','); });
    if (!c.until(comma).empty()) params.push_back(parse_param(c.up_to(comma)));
    c = comma.end() ? comma : comma.punct(',').rest;
  }
  return params;
}

// A type up to (not including) `where`, a brace group or `;` at angle depth zero.
Range scan_type(Cursor& c) {
  const Cursor begin = c;
  c = c.skip_until([&](const Cursor& at, int depth) {
    return depth == 0 && (at.ident("where") || at.opens_body(begin) || at.punct(';'));
  });
  return begin.until(c);
}

// A body's group, its inner attributes and the tokens after them. A body sent without its
// contents has inner attributes only where the caller says so; otherwise its contents are not
// needed here.
Body read_body(const TokenBuffer& b, TokenIndex group) {
  Body body;
  body.group = group;
  if (b[group].opaque && !b[group].opens_inner_attribute) {
    body.items = {b[group].partner, b[group].partner};
    return body;
  }
  Cursor inner = Cursor::inside(b, group);
  body.inner_attrs = parse_attributes(inner, true);
  body.items = inner.rest();
  return body;
}

// The brace group that ends an impl block or a module at the cursor, as its token tree and its
// body; `missing` is the error when no such group is there.
Status parse_item_body(Cursor& c, Str missing, Range& tree, Body& body) {
  const Step group = c.block();
  if (!group) return c.error(missing);
  tree = c.until(group.rest);
  c = group.rest;
  body = read_body(c.buffer(), group.token);
  return Status::success();
}

Status parse_fn_rest(Cursor& c, FnItem& f) {
  f.fn_kw = take(c, c.ident("fn"));
  f.name = take(c, c.ident());
  if (!f.name) return c.error(msg::kExpectedIdentifier);
  if (c.punct('<')) {
    auto r = parse_generic_params(c, f.generics);
    if (!r) return r.error();
  }
  f.params_group = take(c, c.group(Delim::Paren));
  if (!f.params_group) return c.error(msg::kExpectedParentheses);
  if (const Step arrow = c.arrow()) {
    Cursor ty = arrow.rest;
    if (scan_type(ty).empty()) return ty.error(msg::kExpectedType);
    f.ret = c.until(ty);
    c = ty;
  }
  parse_where_clause(c, f.generics);
  if (take(c, c.punct(';'))) return Status::success();
  const Step body = c.block();
  if (!body) return c.error(msg::kExpectedBodyOrSemicolon);
  c = body.rest;
  f.body = read_body(c.buffer(), body.token);
  f.params = parse_params(Cursor::inside(c.buffer(), f.params_group));
  return Status::success();
}

// The trait part of an impl header at the cursor, if the header has one: `!`, path, `for`.
Range scan_trait_part(const Cursor& start) {
  const Range none = start.until(start);
  Cursor c = start;
  take(c, c.punct('!'));
  take(c, c.path_sep());
  bool first = true;
  while (!c.end()) {
    const bool segment = c.ident() || c.invisible();
    if (!segment || (first && c.ident("dyn"))) return none;
    first = false;
    c = c.tree().rest;
    if (const Step sep = c.path_sep(); sep && sep.rest.punct('<')) c = sep.rest;  // `::<`
    if (c.punct('<')) {
      const Step args = c.angle_args();
      if (!args) return none;
      c = args.rest;
    } else if (const Step inputs = c.group(Delim::Paren)) {
      c = inputs.rest;  // Fn(A) -> B sugar: the return type runs up to `for`
      if (c.punct('-')) {
        c = c.skip_until([](const Cursor& at, int depth) { return depth == 0 && at.ident("for"); });
      }
    }
    if (const Step kw = c.ident("for")) return start.until(kw.rest);
    if (!take(c, c.path_sep())) return none;
  }
  return none;
}

Status parse_impl_rest(Cursor& c, ImplItem& m) {
  m.impl_kw = take(c, c.ident("impl"));
  if (c.punct('<') && impl_generics_follow(c)) {
    auto r = parse_generic_params(c, m.generics);
    if (!r) return r.error();
    m.generics_tokens = *r;
  }
  take(c, c.ident("const"));  // `impl const Trait for T`
  m.trait_part = scan_trait_part(c);
  if (!m.trait_part.empty()) c = c.at(m.trait_part.end);
  m.self_type = scan_type(c);
  if (m.self_type.empty()) return c.error(msg::kExpectedType);
  parse_where_clause(c, m.generics);
  return parse_item_body(c, msg::kExpectedImplBody, m.body_tree, m.body);
}

Status parse_mod_rest(Cursor& c, ModItem& m) {
  m.mod_kw = take(c, c.ident("mod"));
  m.name = take(c, c.ident());
  if (!m.name) return c.error(msg::kExpectedIdentifier);
  if (const Step semi = c.punct(';')) {
    m.semi = semi.token;
    m.body_tree = c.until(semi.rest);
    c = semi.rest;
    return Status::success();
  }
  return parse_item_body(c, msg::kExpectedBodyOrSemicolon, m.body_tree, m.body);
}

// Parses the item at the cursor after its attributes and visibility.
Status parse_item_kind(Cursor& c, Item& item) {
  item.kind = ItemKind::Other;
  if (c.end()) return c.error(msg::kExpectedItem);
  // An invisible group here holds tokens a macro substituted: keep them as they are.
  if (take(c, c.invisible())) return Status::success();

  TokenIndex default_kw, unsafe_kw, const_kw, async_kw;
  Range abi;
  // Qualifiers in any order the language allows.
  while (!c.end()) {
    const Cursor next = c.tree().rest;
    if (c.ident("default") &&
        ident_in(next, {"fn", "unsafe", "impl", "const", "async", "type", "extern", "safe"})) {
      default_kw = take(c, c.ident());
    } else if (c.ident("const") && ident_in(next, {"fn", "unsafe", "async", "extern", "safe"})) {
      const_kw = take(c, c.ident());
    } else if (c.ident("async") && ident_in(next, {"fn", "unsafe", "extern", "safe"})) {
      async_kw = take(c, c.ident());
    } else if (c.ident("unsafe")) {
      unsafe_kw = take(c, c.ident());
    } else if (c.ident("safe") && ident_in(next, {"fn", "static", "extern", "unsafe"})) {
      take(c, c.ident());
    } else if (c.ident("extern") && !next.ident("crate")) {
      const Cursor ext = c;
      c = next;
      take(c, c.literal());
      abi = ext.until(c);
      if (take(c, c.group(Delim::Brace))) return Status::success();  // an extern block
    } else {
      break;
    }
  }
  if (c.end()) return c.error(msg::kExpectedItem);

  if (c.ident("fn")) {
    FnItem& fn = item.parts.emplace<FnItem>();
    fn.default_kw = default_kw;
    fn.unsafe_kw = unsafe_kw;
    fn.const_kw = const_kw;
    fn.async_kw = async_kw;
    fn.abi = abi;
    UTF_TRY(parse_fn_rest(c, fn));
    item.kind = fn.body.group ? ItemKind::Function : ItemKind::Raw;
    return Status::success();
  }
  if (c.ident("impl")) {
    ImplItem& m = item.parts.emplace<ImplItem>();
    m.default_kw = default_kw;
    m.unsafe_kw = unsafe_kw;
    UTF_TRY(parse_impl_rest(c, m));
    item.kind = ItemKind::Impl;
    return Status::success();
  }
  if (c.ident("mod")) {
    ModItem& m = item.parts.emplace<ModItem>();
    m.unsafe_kw = unsafe_kw;
    UTF_TRY(parse_mod_rest(c, m));
    item.kind = ItemKind::Module;
    return Status::success();
  }
  const bool ident_follows = static_cast<bool>(c.tree().rest.ident());
  if (ident_in(c, {"struct", "enum", "trait", "auto"}) || (c.ident("union") && ident_follows)) {
    return skip_to_item_end(c, true);
  }
  if (ident_in(c, {"type", "use", "static", "const", "extern"})) return skip_to_item_end(c, false);
  if (c.ident("macro") && ident_follows) return skip_to_item_end(c, true);
  return skip_macro_invocation(c);
}

// Invisible groups nested this deep around an item are kept as opaque tokens.
constexpr int kMaxInvisibleNesting = 64;

// Parses the item at the cursor into `item` (a fresh one) and moves past it.
Status parse_item_at(Cursor& c, Item& item, int invisible_depth) {
  const TokenBuffer& b = c.buffer();
  const Cursor outer_begin = c;
  // An item substituted by a macro (`$item:item`) arrives as one invisible group around it.
  if (const Step group = c.invisible();
      group && !is_invisible_visibility(c) && invisible_depth < kMaxInvisibleNesting) {
    // Inside the innermost of the invisible groups that enclose exactly the item: its Close ends
    // the looked-through range.
    const Range inside = look_through(b, c.until(group.rest));
    Cursor probe = Cursor::inside(b, TokenIndex(b[inside.end].partner));
    Item inner;
    if (parse_item_at(probe, inner, invisible_depth + 1) && probe.end()) {
      c = group.rest;
      item = utf::move(inner);
      item.outer = outer_begin.until(c);
      return Status::success();
    }
  }
  item.attrs = parse_attributes(c, false);
  item.after_attrs = c.pos();
  item.range.begin = outer_begin.pos();
  item.vis = parse_visibility(c);
  const Step unsafe_kw = c.ident("unsafe");
  item.head = unsafe_kw ? unsafe_kw.rest.pos() : c.pos();
  UTF_TRY(parse_item_kind(c, item));
  item.range.end = c.pos();
  item.outer = item.range;
  return Status::success();
}

}  // namespace

Expected<Item> parse_item(Cursor& c) {
  Item item;
  UTF_TRY(parse_item_at(c, item, 0));
  return item;
}

Expected<List<Item>> parse_items(Cursor c) {
  List<Item> items;
  while (!c.end()) UTF_TRY(parse_item_at(c, items.emplace_back(), 0));
  return items;
}

Cursor body_items(const TokenBuffer& buf, const Body& body) {
  return Cursor::inside(buf, body.group).at(body.items.begin);
}

}  // namespace utf::syntax
