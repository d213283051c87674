// Attribute parsing and attribute path comparison.
#include <string_view>

#include "syntax/items.h"
#include "syntax/scan.h"

namespace utf::syntax {
namespace {

// Reads the path at the start of an attribute's contents [begin, end); returns its end.
uint32_t path_end(const TokenBuffer& b, uint32_t begin, uint32_t end) {
  uint32_t i = begin;
  if (is_path_sep(b, i, end)) i += 2;
  while (i < end && b[i].kind == TokenKind::Ident) {
    ++i;
    bool turbofish = is_path_sep(b, i, end) && i + 2 < end && b.is_punct(i + 2, '<');
    if (turbofish) i += 2;
    if (i < end && b.is_punct(i, '<')) {
      AngleDepth depth{i};
      for (; i < end; i = b.next(i)) {
        depth.step(b, i);
        if (depth.depth == 0) break;
      }
      if (i < end) ++i;
    }
    if (!is_path_sep(b, i, end) || i + 2 >= end || b[i + 2].kind != TokenKind::Ident) break;
    i += 2;
  }
  return i;
}

Attribute classify(const TokenBuffer& b, uint32_t pound, uint32_t bracket, bool inner) {
  Attribute a;
  a.pound = pound;
  a.bracket = bracket;
  a.end = b.next(bracket);
  a.inner = inner;
  // `#[$meta]` from a macro arrives as one invisible group: look inside it.
  auto [begin, end] = look_through(b, Range{bracket + 1, b[bracket].partner});
  uint32_t p = path_end(b, begin, end);
  a.path = {begin, p};
  if (p == begin) {
    a.form = Attribute::Form::Other;
  } else if (p == end) {
    a.form = Attribute::Form::Path;
  } else if (b[p].kind == TokenKind::Open && b.next(p) == end) {
    a.form = Attribute::Form::List;
    a.args = p;
  } else if (b.is_punct(p, '=') && !b[p].joint) {
    a.form = Attribute::Form::NameValue;
  } else {
    a.form = Attribute::Form::Other;
  }
  return a;
}

}  // namespace

std::vector<Attribute> parse_attributes(Cursor& c, bool inner) {
  std::vector<Attribute> attrs;
  const TokenBuffer& b = c.buffer();
  while (c.peek_punct('#')) {
    uint32_t pound = c.pos();
    auto next = c.ahead(1);
    if (!next) break;
    uint32_t bracket = *next;
    if (inner) {
      if (!b.is_punct(bracket, '!')) break;
      auto after = c.ahead(2);
      if (!after) break;
      bracket = *after;
    }
    if (!b.is_open(bracket, Delim::Bracket)) break;
    attrs.push_back(classify(b, pound, bracket, inner));
    c.seek(b.next(bracket));
  }
  return attrs;
}

bool is_path_eq(const TokenBuffer& b, Range path, std::string_view text) {
  uint32_t i = path.begin;
  if (is_path_sep(b, i, path.end)) i += 2;
  while (true) {
    size_t sep = text.find("::");
    std::string_view piece = text.substr(0, sep);
    if (i >= path.end || b[i].kind != TokenKind::Ident || b[i].text != piece) return false;
    ++i;
    if (sep == std::string_view::npos) return i == path.end;
    text.remove_prefix(sep + 2);
    if (!is_path_sep(b, i, path.end)) return false;  // fewer segments, or generic arguments
    i += 2;
  }
}

bool is_path_last(const TokenBuffer& b, Range path, std::string_view segment) {
  if (path.empty() || b[path.end - 1].kind != TokenKind::Ident) return false;
  std::string_view text = b[path.end - 1].text;
  if (text.substr(0, 2) == "r#") text.remove_prefix(2);
  return text == segment;
}

}  // namespace utf::syntax
