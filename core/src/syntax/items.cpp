// The item parser: extents of all items, functions, impl blocks and modules by their parts.
#include "syntax/items.h"

#include <initializer_list>

#include "messages.h"
#include "syntax/generics.h"
#include "syntax/scan.h"

namespace utf::syntax {
namespace {

bool ident_in(const TokenBuffer& b, uint32_t i, std::initializer_list<std::string_view> words) {
  if (b[i].kind != TokenKind::Ident) return false;
  for (std::string_view w : words) {
    if (b[i].text == w) return true;
  }
  return false;
}

bool next_is(const Cursor& c, uint32_t n, std::initializer_list<std::string_view> words) {
  auto i = c.ahead(n);
  return i && ident_in(c.buffer(), *i, words);
}

// An invisible group that holds a visibility, as `$vis:vis` produces: empty, or `pub` and an
// optional group.
bool is_invisible_visibility(const TokenBuffer& b, uint32_t i) {
  if (!b.is_open(i, Delim::None)) return false;
  auto [first, end] = look_through(b, Range{i, b.next(i)});
  if (first == end) return true;
  if (!b.is_ident(first, "pub")) return false;
  uint32_t next = first + 1;
  return next == end || (b.is_open(next, Delim::Paren) && b.next(next) == end);
}

Range parse_visibility(Cursor& c) {
  const TokenBuffer& b = c.buffer();
  uint32_t begin = c.pos();
  if (!c.eof() && is_invisible_visibility(b, c.pos())) {
    c.bump();
    return {begin, c.pos()};
  }
  if (!c.peek_ident("pub")) return {begin, begin};
  c.bump();
  if (c.peek_open(Delim::Paren)) {
    uint32_t g = c.pos();
    uint32_t first = g + 1;
    if (first < b[g].partner && ident_in(b, first, {"crate", "self", "super", "in"})) c.bump();
  }
  return {begin, c.pos()};
}

// Moves past a `;`, or past a brace group when `brace_ends`, at angle depth zero.
Expected<uint32_t> skip_to_item_end(Cursor& c, bool brace_ends) {
  const TokenBuffer& b = c.buffer();
  AngleDepth depth{c.pos()};
  while (!c.eof()) {
    uint32_t i = c.pos();
    if (b.is_punct(i, ';')) return c.bump() + 1;
    if (brace_ends && depth.depth == 0 && opens_body(b, i, depth.first)) {
      c.bump();
      return c.pos();
    }
    depth.step(b, i);
    c.bump();
  }
  return c.error(brace_ends ? msg::kExpectedFnBody : msg::kExpectedSemicolon);
}

// `name! (...);`, `name! [...];`, `name! {...}`, `macro_rules! name {...}`, paths allowed.
Expected<uint32_t> skip_macro_invocation(Cursor& c) {
  const TokenBuffer& b = c.buffer();
  if (is_path_sep(b, c.pos(), c.end())) {
    c.bump();
    c.bump();
  }
  while (true) {
    if (!c.peek_kind(TokenKind::Ident)) return c.error(msg::kExpectedItem);
    c.bump();
    if (c.eof() || !is_path_sep(b, c.pos(), c.end())) break;
    c.bump();
    c.bump();
  }
  if (!c.peek_punct('!')) return c.error(msg::kExpectedItem);
  c.bump();
  if (c.peek_kind(TokenKind::Ident)) c.bump();  // macro_rules! name
  if (!c.peek_kind(TokenKind::Open) || c.peek().delim == Delim::None) {
    return c.error(msg::kExpectedParentheses);
  }
  bool brace = c.peek().delim == Delim::Brace;
  c.bump();
  if (!brace) {
    if (!c.peek_punct(';')) return c.error(msg::kExpectedSemicolon);
    c.bump();
  }
  return c.pos();
}

// One parameter of a function, from its tokens [begin, end).
Param parse_param(const TokenBuffer& b, uint32_t begin, uint32_t end) {
  Param p;
  p.range = {begin, end};
  uint32_t i = begin;
  while (i + 1 < end && b.is_punct(i, '#') && b.is_open(i + 1, Delim::Bracket)) {
    if (p.first_attr == kNone) p.first_attr = i;
    i = b.next(i + 1);
  }
  p.body = {i, end};
  // C variadic: `...` alone or as the type of a pattern.
  auto is_dots = [&](uint32_t j) {
    return j + 3 == end && b.is_punct(j, '.') && b.is_punct(j + 1, '.') && b.is_punct(j + 2, '.');
  };
  if (is_dots(i)) {
    p.kind = Param::Kind::Variadic;
    return p;
  }
  // Receiver: [& ['a] [mut]] self [: T]  or  mut self [: T]
  uint32_t j = i;
  if (j < end && b.is_punct(j, '&')) {
    p.by_reference = true;
    ++j;
    if (auto lifetime = lifetime_end(b, j, end)) j = *lifetime;
    if (j < end && b.is_ident(j, "mut")) ++j;
  } else if (j < end && b.is_ident(j, "mut")) {
    p.mut_token = j;
    ++j;
  }
  if (j < end && b.is_ident(j, "self") && (j + 1 == end || is_single_colon(b, j + 1, begin))) {
    p.kind = Param::Kind::Receiver;
    p.self_token = j;
    if (j + 1 < end) p.colon = j + 1;
    if (p.by_reference) p.mut_token = kNone;
    return p;
  }
  p.mut_token = kNone;
  p.by_reference = false;
  // Typed: pattern `:` type, split at the first lone `:` outside angle brackets.
  AngleDepth depth{begin};
  for (uint32_t k = i; k < end; k = b.next(k)) {
    if (depth.depth == 0 && is_single_colon(b, k, begin)) {
      p.colon = k;
      break;
    }
    depth.step(b, k);
  }
  if (p.colon == kNone) {
    p.type = {i, end};  // an anonymous parameter, as bodiless trait methods may have
    return p;
  }
  p.pattern = look_through(b, {i, p.colon});
  p.type = {p.colon + 1, end};
  if (is_dots(p.colon + 1)) p.kind = Param::Kind::Variadic;
  return p;
}

std::vector<Param> parse_params(const TokenBuffer& b, uint32_t group) {
  std::vector<Param> params;
  uint32_t begin = group + 1, end = b[group].partner;
  AngleDepth depth{begin};
  uint32_t start = begin;
  for (uint32_t i = begin; i < end; i = b.next(i)) {
    if (depth.depth == 0 && b.is_punct(i, ',')) {
      if (start < i) params.push_back(parse_param(b, start, i));
      start = i + 1;
      continue;
    }
    depth.step(b, i);
  }
  if (start < end) params.push_back(parse_param(b, start, end));
  return params;
}

// A type up to (not including) `where`, a brace group or `;` at angle depth zero.
Range scan_type(Cursor& c) {
  const TokenBuffer& b = c.buffer();
  uint32_t begin = c.pos();
  AngleDepth depth{begin};
  while (!c.eof()) {
    uint32_t i = c.pos();
    if (depth.depth == 0 &&
        (b.is_ident(i, "where") || opens_body(b, i, begin) || b.is_punct(i, ';'))) {
      break;
    }
    depth.step(b, i);
    c.bump();
  }
  return {begin, c.pos()};
}

// The body brace group at the cursor, looking through invisible groups (`$body:block`).
std::optional<uint32_t> take_brace_body(Cursor& c) {
  if (c.eof()) return std::nullopt;
  uint32_t i = peel_invisible(c.buffer(), c.pos());
  if (!c.buffer().is_open(i, Delim::Brace)) return std::nullopt;
  c.bump();
  return i;
}

uint32_t skip_inner_attributes(const TokenBuffer& b, uint32_t body, std::vector<Attribute>& out) {
  // A body sent without its contents has inner attributes only where the caller says so.
  if (b[body].opaque && !b[body].opens_inner_attribute) return body + 1;
  Cursor inner = Cursor::inside(b, body);
  out = parse_attributes(inner, true);
  return inner.pos();
}

Expected<Box<FnItem>> parse_fn_rest(Cursor& c, Box<FnItem> f) {
  const TokenBuffer& b = c.buffer();
  f->fn_kw = c.bump();
  if (!c.peek_kind(TokenKind::Ident)) return c.error(msg::kExpectedIdentifier);
  f->name = c.bump();
  if (c.peek_punct('<')) {
    auto r = parse_generic_params(c, f->generics);
    if (!r) return r.error();
  }
  if (!c.peek_open(Delim::Paren)) return c.error(msg::kExpectedParentheses);
  f->params_group = c.bump();
  if (c.peek_punct('-') && c.peek().joint) {
    auto gt = c.ahead(1);
    if (gt && b.is_punct(*gt, '>')) {
      uint32_t arrow = c.bump();
      c.bump();
      Range ty = scan_type(c);
      if (ty.empty()) return c.error(msg::kExpectedType);
      f->ret = {arrow, ty.end};
    }
  }
  parse_where_clause(c, f->generics);
  if (c.peek_punct(';')) {
    c.bump();
    return f;
  }
  auto body = take_brace_body(c);
  if (!body) return c.error(msg::kExpectedFnBody);
  f->body = *body;
  f->body_items = skip_inner_attributes(b, f->body, f->inner_attrs);
  f->params = parse_params(b, f->params_group);
  return f;
}

// The trait part of an impl header at the cursor, if the header has one: `!`, path, `for`.
Range scan_trait_part(const Cursor& start) {
  Cursor c = start;
  const TokenBuffer& b = c.buffer();
  uint32_t begin = c.pos();
  if (c.peek_punct('!')) c.bump();
  if (!c.eof() && is_path_sep(b, c.pos(), c.end())) {
    c.bump();
    c.bump();
  }
  bool first = true;
  while (!c.eof()) {
    bool segment = c.peek_kind(TokenKind::Ident) || c.peek_open(Delim::None);
    if (!segment || (first && c.peek_ident("dyn"))) return {begin, begin};
    first = false;
    c.bump();
    if (!c.eof() && is_path_sep(b, c.pos(), c.end())) {
      auto after = c.ahead(2);
      if (after && b.is_punct(*after, '<')) {
        c.bump();
        c.bump();
      }
    }
    if (c.peek_punct('<')) {
      AngleDepth depth{c.pos()};
      while (!c.eof()) {
        depth.step(b, c.pos());
        c.bump();
        if (depth.depth == 0) break;
      }
    } else if (c.peek_open(Delim::Paren)) {
      c.bump();  // Fn(A) -> B sugar: the return type runs up to `for`
      if (c.peek_punct('-')) {
        AngleDepth depth{c.pos()};
        while (!c.eof() && !(depth.depth == 0 && c.peek_ident("for"))) {
          depth.step(b, c.pos());
          c.bump();
        }
      }
    }
    if (c.peek_ident("for")) {
      c.bump();
      return {begin, c.pos()};
    }
    if (c.eof() || !is_path_sep(b, c.pos(), c.end())) return {begin, begin};
    c.bump();
    c.bump();
  }
  return {begin, begin};
}

Expected<Box<ImplItem>> parse_impl_rest(Cursor& c, Box<ImplItem> m) {
  const TokenBuffer& b = c.buffer();
  m->impl_kw = c.bump();
  if (c.peek_punct('<') && impl_generics_follow(c)) {
    auto r = parse_generic_params(c, m->generics);
    if (!r) return r.error();
    m->generics_tokens = *r;
  }
  if (c.peek_ident("const")) c.bump();  // `impl const Trait for T`
  m->trait_part = scan_trait_part(c);
  c.seek(m->trait_part.end > m->trait_part.begin ? m->trait_part.end : c.pos());
  m->self_type = scan_type(c);
  if (m->self_type.empty()) return c.error(msg::kExpectedType);
  parse_where_clause(c, m->generics);
  m->body_tree = c.pos();
  auto body = take_brace_body(c);
  if (!body) return c.error(msg::kExpectedImplBody);
  m->body = *body;
  m->body_items = skip_inner_attributes(b, m->body, m->inner_attrs);
  return m;
}

Expected<Box<ModItem>> parse_mod_rest(Cursor& c, Box<ModItem> m) {
  const TokenBuffer& b = c.buffer();
  m->mod_kw = c.bump();
  if (!c.peek_kind(TokenKind::Ident)) return c.error(msg::kExpectedIdentifier);
  m->name = c.bump();
  m->body_tree = c.pos();
  if (c.peek_punct(';')) {
    m->semi = c.bump();
    return m;
  }
  auto body = take_brace_body(c);
  if (!body) return c.error(msg::kExpectedFnBody);
  m->body = *body;
  m->body_items = skip_inner_attributes(b, m->body, m->inner_attrs);
  return m;
}

// Parses the item at the cursor after its attributes and visibility.
Expected<Item> parse_item_kind(Cursor& c, Item item) {
  const TokenBuffer& b = c.buffer();
  auto done = [&](ItemKind kind, Expected<uint32_t> end) -> Expected<Item> {
    if (!end) return end.error();
    item.kind = kind;
    item.range.end = *end;
    return std::move(item);
  };
  if (c.eof()) return c.error(msg::kExpectedItem);
  // An invisible group here holds tokens a macro substituted: keep them as they are.
  if (c.peek_open(Delim::None)) {
    c.bump();
    return done(ItemKind::Other, c.pos());
  }

  auto fn = Box<FnItem>::make();
  uint32_t default_kw = kNone, unsafe_kw = kNone;
  // Qualifiers in any order the language allows.
  while (!c.eof()) {
    if (c.peek_ident("default") &&
        next_is(c, 1, {"fn", "unsafe", "impl", "const", "async", "type", "extern", "safe"})) {
      default_kw = c.bump();
    } else if (c.peek_ident("const") && next_is(c, 1, {"fn", "unsafe", "async", "extern", "safe"})) {
      fn->const_kw = c.bump();
    } else if (c.peek_ident("async") && next_is(c, 1, {"fn", "unsafe", "extern", "safe"})) {
      fn->async_kw = c.bump();
    } else if (c.peek_ident("unsafe")) {
      unsafe_kw = c.bump();
    } else if (c.peek_ident("safe") && next_is(c, 1, {"fn", "static", "extern", "unsafe"})) {
      c.bump();
    } else if (c.peek_ident("extern") && !next_is(c, 1, {"crate"})) {
      uint32_t ext = c.bump();
      if (c.peek_kind(TokenKind::Literal)) c.bump();
      fn->abi = {ext, c.pos()};
      if (c.peek_open(Delim::Brace)) {  // an extern block
        c.bump();
        return done(ItemKind::Other, c.pos());
      }
    } else {
      break;
    }
  }
  if (c.eof()) return c.error(msg::kExpectedItem);
  uint32_t kw = c.pos();

  if (b.is_ident(kw, "fn")) {
    fn->default_kw = default_kw;
    fn->unsafe_kw = unsafe_kw;
    auto f = parse_fn_rest(c, std::move(fn));
    if (!f) return f.error();
    item.kind = (*f)->body == kNone ? ItemKind::Raw : ItemKind::Function;
    item.fn = std::move(*f);
    item.range.end = c.pos();
    return item;
  }
  if (b.is_ident(kw, "impl")) {
    auto m = Box<ImplItem>::make();
    m->default_kw = default_kw;
    m->unsafe_kw = unsafe_kw;
    auto r = parse_impl_rest(c, std::move(m));
    if (!r) return r.error();
    item.kind = ItemKind::Impl;
    item.impl = std::move(*r);
    item.range.end = c.pos();
    return item;
  }
  if (b.is_ident(kw, "mod")) {
    auto m = Box<ModItem>::make();
    m->unsafe_kw = unsafe_kw;
    auto r = parse_mod_rest(c, std::move(m));
    if (!r) return r.error();
    item.kind = ItemKind::Module;
    item.mod = std::move(*r);
    item.range.end = c.pos();
    return item;
  }
  auto next = c.ahead(1);
  bool ident_follows = next && b[*next].kind == TokenKind::Ident;
  if (ident_in(b, kw, {"struct", "enum", "trait", "auto"}) ||
      (b.is_ident(kw, "union") && ident_follows)) {
    return done(ItemKind::Other, skip_to_item_end(c, true));
  }
  if (ident_in(b, kw, {"type", "use", "static", "const", "extern"})) {
    return done(ItemKind::Other, skip_to_item_end(c, false));
  }
  if (b.is_ident(kw, "macro") && ident_follows) {
    return done(ItemKind::Other, skip_to_item_end(c, true));
  }
  return done(ItemKind::Other, skip_macro_invocation(c));
}

// Invisible groups nested this deep around an item are kept as opaque tokens.
constexpr int kMaxInvisibleNesting = 64;

Expected<Item> parse_item_at(Cursor& c, int invisible_depth) {
  const TokenBuffer& b = c.buffer();
  uint32_t outer_begin = c.pos();
  // An item substituted by a macro (`$item:item`) arrives as one invisible group around it.
  if (c.peek_open(Delim::None) && !is_invisible_visibility(b, c.pos()) &&
      invisible_depth < kMaxInvisibleNesting) {
    Range inside = look_through(b, Range{c.pos(), b.next(c.pos())});
    Cursor probe = Cursor::inside(b, inside.begin - 1);
    auto item = parse_item_at(probe, invisible_depth + 1);
    if (item && probe.eof()) {
      c.bump();
      item->outer = {outer_begin, c.pos()};
      return item;
    }
  }
  Item item;
  item.attrs = parse_attributes(c, false);
  item.after_attrs = c.pos();
  item.range.begin = outer_begin;
  item.vis = parse_visibility(c);
  item.head = c.peek_ident("unsafe") ? c.pos() + 1 : c.pos();
  auto parsed = parse_item_kind(c, std::move(item));
  if (parsed) parsed->outer = parsed->range;
  return parsed;
}

}  // namespace

Expected<Item> parse_item(Cursor& c) { return parse_item_at(c, 0); }

Expected<std::vector<Item>> parse_items(Cursor c) {
  std::vector<Item> items;
  while (!c.eof()) {
    auto item = parse_item(c);
    if (!item) return item.error();
    items.push_back(std::move(*item));
  }
  return items;
}

}  // namespace utf::syntax
