/*
 * Turns generic parameter lists and where clauses into index ranges, and writes those ranges back
 * out as a declaration, an argument list, a turbofish or a where clause. The parsing functions
 * move the caller's cursor and fill a `Generics`; the render functions must be given the token
 * buffer it was parsed from, since a range means nothing without it.
 */
#include "syntax/generics.h"

#include "syntax/messages.h"

namespace utf::syntax {
namespace {

// One generic parameter: the tokens of `c`.
GenericParam make_param(Cursor c) {
  GenericParam p;
  const Cursor begin = c;
  parse_attributes(c, false);
  if (const Step lifetime = c.lifetime()) {
    p.kind = GenericParam::Kind::Lifetime;
    p.name = c.until(lifetime.rest);
    p.decl = begin.rest();
    return p;
  }
  if (take(c, c.ident("const"))) p.kind = GenericParam::Kind::Const;
  p.name = c.until(c.tree().rest);  // one whole token tree
  // The default follows a lone `=` (not part of `==`, `<=`, `>=`, `!=` or `=>`).
  const Cursor stop =
      c.skip_until([](const Cursor& at, int depth) { return depth == 0 && at.alone('='); });
  // Starts before the attributes and stops before the default: `const N: usize = 3` gives the
  // declaration `const N: usize` and the name `N`.
  p.decl = begin.until(stop);
  return p;
}

}  // namespace

Expected<Range> parse_generic_params(Cursor& c, Generics& g) {
  const Cursor start = c;
  c = c.punct('<').rest;
  while (true) {
    const Cursor stop = c.skip_until([](const Cursor& at, int depth) {
      // Depth zero keeps the commas of a bound together: `<T: Into<Map<K, V>>, U>` splits only
      // before `U`.
      return depth == 0 && (at.punct(',') || at.close_angle());
    });
    // On this error the cursor stays after the last separator passed, and the parameters already
    // read stay in `g`.
    if (stop.end()) return stop.error(msg::kExpectedGenericsEnd);
    // An empty stretch adds no parameter, which admits `<>` and the trailing comma of `<T,>`.
    if (!c.until(stop).empty()) g.params.push_back(make_param(c.up_to(stop)));
    if (const Step close = stop.close_angle()) {
      c = close.rest;
      return start.until(c);
    }
    c = stop.punct(',').rest;
  }
}

void parse_where_clause(Cursor& c, Generics& g) {
  const Step where = c.ident("where");
  if (!where) return;
  const Cursor begin = c;
  // The body ends the clause, also as a `$body:block` in an invisible group.
  c = where.rest.skip_until([&](const Cursor& at, int depth) {
    return depth == 0 && (at.punct(';') || at.opens_body(begin));
  });
  g.where = begin.until(c);
}

bool impl_generics_follow(const Cursor& c) {
  const Cursor first = c.punct('<').rest;
  if (first.end()) return false;
  if (first.punct('>') || first.punct('#') || first.lifetime() || first.ident("const")) return true;
  const Step name = first.ident();
  if (!name || name.rest.end()) return false;
  const Cursor second = name.rest;
  // One more token decides: `<T: Bound>` declares a parameter, while `<T as Trait>::Out` and
  // `<T::Out as Trait>::X` are types. `alone` keeps the `::` of the last from counting as a
  // bound's colon.
  return second.punct('>') || second.punct(',') || second.punct('=') || second.alone(':');
}

namespace {

// `<`, one range of each parameter (lifetimes first, as the language requires), `>`.
void render_params(Builder& out, const TokenBuffer& in, const Generics& g,
                   Range GenericParam::*part, WriteRange write) {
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

// Two passes keep the written order within each group, so `T, 'a, U` gives `'a, T, U`. The
// pointers refer into `g.params` and hold only while that list is alive and does not grow.
List<const GenericParam*> in_order(const Generics& g) {
  List<const GenericParam*> ordered;
  ordered.reserve(g.params.size());
  for (bool lifetimes : {true, false}) {
    for (const GenericParam& p : g.params) {
      if ((p.kind == GenericParam::Kind::Lifetime) == lifetimes) ordered.push_back(&p);
    }
  }
  return ordered;
}

void render_declaration(Builder& out, const TokenBuffer& in, const Generics& g, WriteRange write) {
  render_params(out, in, g, &GenericParam::decl, write);
}

void render_arguments(Builder& out, const TokenBuffer& in, const Generics& g) {
  render_params(out, in, g, &GenericParam::name, {});
}

void render_turbofish(Builder& out, const TokenBuffer& in, const Generics& g) {
  // Without a type or const parameter nothing is written, not even `::<>`; `'a, T, const N: usize`
  // gives `::<T, N>`.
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

void render_where(Builder& out, const TokenBuffer& in, const Generics& g, WriteRange write) {
  if (g.where.size() <= 1) return;  // no clause, or `where` with no predicates
  if (write) {
    write(g.where);
  } else {
    out.copy(in, g.where);
  }
}

}  // namespace utf::syntax
