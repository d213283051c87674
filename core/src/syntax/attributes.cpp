// Attribute parsing and attribute path comparison.
#include "base/str.h"
#include "syntax/items.h"

namespace utf::syntax {
namespace {

// Moves past a path as written: an optional leading `::`, then segments, each with optional
// generic arguments.
Cursor written_path_end(Cursor c) {
  take(c, c.path_sep());
  while (take(c, c.ident())) {
    if (const Step sep = c.path_sep(); sep && sep.rest.punct('<')) c = sep.rest;  // `::<`
    if (c.punct('<')) {
      const Step args = c.angle_args();
      c = args ? args.rest : c.at_end();
    }
    const Step sep = c.path_sep();
    if (!sep || !sep.rest.ident()) break;
    c = sep.rest;
  }
  return c;
}

// Moves past the path at the start of an attribute's contents: one as written, or one that a
// macro substituted whole (`#[$p(..)]` with `$p:path`), an invisible group that holds exactly a
// path.
Cursor path_end(Cursor c) {
  const Step group = c.invisible();
  if (!group) return written_path_end(c);
  const Cursor inside = Cursor::over(c.buffer(), look_through(c.buffer(), c.until(group.rest)));
  const Cursor end = written_path_end(inside);
  return end.end() && end.pos() != inside.pos() ? group.rest : c;
}

// Sets the form, path and arguments of `a` from the meta tokens `contents` reads.
void classify_contents(const TokenBuffer& b, const Cursor& contents, Attribute& a) {
  const Cursor p = path_end(contents);
  a.path = contents.until(p);
  const Step args = p.group();
  const Step eq = p.punct('=');
  if (a.path.empty()) {
    a.form = Attribute::Form::Other;
  } else if (p.end()) {
    a.form = Attribute::Form::Path;
  } else if (args && args.rest.end()) {
    a.form = Attribute::Form::List;
    a.args = args.token;
  } else if (eq && !b[eq.token].joint) {
    a.form = Attribute::Form::NameValue;
  } else {
    a.form = Attribute::Form::Other;
  }
}

Attribute classify(const TokenBuffer& b, TokenIndex pound, TokenIndex bracket, Range tokens,
                   bool inner) {
  Attribute a;
  a.pound = pound;
  a.bracket = bracket;
  a.tokens = tokens;
  a.inner = inner;
  // `#[$meta]` from a macro arrives as one invisible group: look inside it.
  const Cursor contents = Cursor::over(b, look_through(b, Cursor::inside(b, bracket).rest()));
  classify_contents(b, contents, a);
  return a;
}

}  // namespace

void classify_meta(const TokenBuffer& b, Range meta, Attribute& a) {
  classify_contents(b, Cursor::over(b, look_through(b, meta)), a);
}

// `c` moves only past complete attributes. A `#` without its bracket group, or without `!` when
// `inner` is set, ends the list and leaves `c` on that `#`.
List<Attribute> parse_attributes(Cursor& c, bool inner) {
  List<Attribute> attrs;
  while (const Step pound = c.punct('#')) {
    const Step bang = inner ? pound.rest.punct('!') : pound;
    if (!bang) break;
    const Step bracket = bang.rest.group(Delim::Bracket);
    if (!bracket) break;
    attrs.push_back(classify(c.buffer(), pound.token, bracket.token, c.until(bracket.rest), inner));
    c = bracket.rest;
  }
  return attrs;
}

bool is_path_eq(const TokenBuffer& b, Range path, Str text) {
  Cursor c = Cursor::over(b, look_through(b, path));
  take(c, c.path_sep());
  while (true) {
    const size_t sep = text.find("::");
    if (!take(c, c.ident(text.substr(0, sep)))) return false;
    if (sep == Str::npos) return c.end();
    text.remove_prefix(sep + 2);
    if (!take(c, c.path_sep())) return false;  // fewer segments, or generic arguments
  }
}

bool is_path_last(const TokenBuffer& b, Range path, Str segment) {
  path = look_through(b, path);
  if (path.empty() || b[path.last()].kind != TokenKind::Ident) return false;
  Str text = b[path.last()].text;
  if (text.substr(0, 2) == "r#") text.remove_prefix(2);
  return text == segment;
}

}  // namespace utf::syntax
