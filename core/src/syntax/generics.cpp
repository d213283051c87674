#include "syntax/generics.h"

#include <initializer_list>

#include "messages.h"
#include "syntax/scan.h"

namespace utf::syntax {
namespace {

// A default `=` of a generic parameter: alone, not part of `==`, `<=`, `>=`, `!=` or `=>`.
bool is_default_eq(const TokenBuffer& b, uint32_t i, uint32_t first) {
  if (!b.is_punct(i, '=') || b[i].joint) return false;
  if (i > first && b[i - 1].kind == TokenKind::Punct && b[i - 1].joint) return false;
  return true;
}

GenericParam make_param(const TokenBuffer& b, uint32_t begin, uint32_t end) {
  GenericParam p;
  uint32_t i = begin;
  while (i + 1 < end && b.is_punct(i, '#') && b.is_open(i + 1, Delim::Bracket)) i = b.next(i + 1);
  if (auto lifetime = lifetime_end(b, i, end)) {
    p.kind = GenericParam::Kind::Lifetime;
    p.name = {i, *lifetime};
    p.decl = {begin, end};
    return p;
  }
  if (i < end && b.is_ident(i, "const")) {
    p.kind = GenericParam::Kind::Const;
    ++i;
  }
  p.name = {i, i < end ? b.next(i) : end};  // one whole token tree
  uint32_t stop = end;
  AngleDepth depth{begin};
  for (uint32_t j = i; j < end; j = b.next(j)) {
    if (depth.depth == 0 && is_default_eq(b, j, begin)) {
      stop = j;
      break;
    }
    depth.step(b, j);
  }
  p.decl = {begin, stop};
  return p;
}

}  // namespace

Expected<Range> parse_generic_params(Cursor& c, Generics& g) {
  const TokenBuffer& b = c.buffer();
  uint32_t lt = c.bump();
  uint32_t start = c.pos();
  AngleDepth depth{lt};
  depth.depth = 1;
  uint32_t param_begin = start;
  while (!c.eof()) {
    uint32_t i = c.pos();
    if (depth.depth == 1 && is_close_angle(b, i, lt)) {
      if (param_begin < i) g.params.push_back(make_param(b, param_begin, i));
      c.bump();
      return Range{lt, i + 1};
    }
    if (depth.depth == 1 && b.is_punct(i, ',')) {
      if (param_begin < i) g.params.push_back(make_param(b, param_begin, i));
      param_begin = i + 1;
    }
    depth.step(b, i);
    c.bump();
  }
  return c.error(msg::kExpectedGenericsEnd);
}

void parse_where_clause(Cursor& c, Generics& g) {
  if (!c.peek_ident("where")) return;
  const TokenBuffer& b = c.buffer();
  uint32_t begin = c.bump();
  AngleDepth depth{begin};
  while (!c.eof()) {
    uint32_t i = c.pos();
    // The body ends the clause, also as a `$body:block` in an invisible group.
    if (depth.depth == 0 && (b.is_punct(i, ';') || opens_body(b, i, begin))) {
      break;
    }
    depth.step(b, i);
    c.bump();
  }
  g.where = {begin, c.pos()};
}

bool impl_generics_follow(const Cursor& c) {
  const TokenBuffer& b = c.buffer();
  auto a1 = c.ahead(1);
  if (!a1) return false;
  uint32_t i = *a1;
  if (b.is_punct(i, '>') || b.is_punct(i, '#') || lifetime_end(b, i, c.end()) ||
      b.is_ident(i, "const")) {
    return true;
  }
  if (b[i].kind != TokenKind::Ident) return false;
  auto a2 = c.ahead(2);
  if (!a2) return false;
  uint32_t j = *a2;
  return b.is_punct(j, '>') || b.is_punct(j, ',') || b.is_punct(j, '=') ||
         is_single_colon(b, j, i);
}

namespace {

// `<`, one range of each parameter (lifetimes first, as the language requires), `>`.
void render_params(Builder& out, const TokenBuffer& in, const Generics& g, Range GenericParam::*part,
                   const WriteRange& write) {
  if (g.params.empty()) return;
  out.punct('<');
  bool first = true;
  for (const GenericParam* p : in_order(g)) {
    if (!first) out.punct(',');
    first = false;
    if (write) {
      write(p->*part);
    } else {
      out.copy(in, p->*part);
    }
  }
  out.punct('>');
}

}  // namespace

std::vector<const GenericParam*> in_order(const Generics& g) {
  std::vector<const GenericParam*> ordered;
  ordered.reserve(g.params.size());
  for (bool lifetimes : {true, false}) {
    for (const GenericParam& p : g.params) {
      if ((p.kind == GenericParam::Kind::Lifetime) == lifetimes) ordered.push_back(&p);
    }
  }
  return ordered;
}

void render_declaration(Builder& out, const TokenBuffer& in, const Generics& g,
                        const WriteRange& write) {
  render_params(out, in, g, &GenericParam::decl, write);
}

void render_arguments(Builder& out, const TokenBuffer& in, const Generics& g) {
  render_params(out, in, g, &GenericParam::name, {});
}

void render_turbofish(Builder& out, const TokenBuffer& in, const Generics& g) {
  bool any = false;
  for (const GenericParam& p : g.params) any = any || p.kind != GenericParam::Kind::Lifetime;
  if (!any) return;
  out.colons().punct('<');
  bool first = true;
  for (const GenericParam& p : g.params) {
    if (p.kind == GenericParam::Kind::Lifetime) continue;
    if (!first) out.punct(',');
    first = false;
    out.copy(in, p.name);
  }
  out.punct('>');
}

void render_where(Builder& out, const TokenBuffer& in, const Generics& g, const WriteRange& write) {
  if (g.where.end - g.where.begin <= 1) return;  // no clause, or `where` with no predicates
  if (write) {
    write(g.where);
  } else {
    out.copy(in, g.where);
  }
}

}  // namespace utf::syntax
