// annotate: puts `#[unsafe_target_feature::unsafe_target_feature("sse2")]` on every item of a Rust
// file that the attribute rewrites without refusing, so that real code can be compiled through it.
//
//   annotate [--features LITERAL] FILE     (LITERAL as written in Rust, default "sse2")
//
// The file is lexed with the core lexer and its items parsed. Each function, impl block and inline
// module is expanded by the core; when the output holds no compile error, the attribute is written
// in front of the item's first token (its first outer attribute or doc comment). A module left
// alone is searched for supported items inside it instead. The annotated file goes
// to standard output, unchanged apart from the inserted attributes; a count goes to standard
// error. Exit status 2 when the file cannot be read, lexed or parsed.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "entry.h"
#include "syntax/items.h"
#include "syntax/lexer.h"

namespace {

using namespace utf::syntax;

// `::core::compile_error!` made by the core (not copied from the input) starts at `i`.
bool is_core_error(const TokenBuffer& b, uint32_t i) {
  return i + 7 < b.size() && b.is_punct(i, ':') && b.is_ident(i + 2, "core") &&
         b.is_ident(i + 5, "compile_error") && b[i + 5].origin == kNoOrigin &&
         b.is_punct(i + 6, '!');
}

// Whether the attribute rewrites the item's tokens without refusing anything.
bool supported(const TokenBuffer& attr, const TokenBuffer& b, Range r) {
  TokenBuffer item;
  item.tokens.assign(b.tokens.begin() + r.begin, b.tokens.begin() + r.end);
  for (uint32_t i = 0; i < item.size(); ++i) {
    Token& t = item.tokens[i];
    t.origin = attr.size() + i;
    if (t.kind == TokenKind::Open || t.kind == TokenKind::Close) t.partner -= r.begin;
  }
  TokenBuffer out = utf::expand_target_feature(attr, item);
  for (uint32_t i = 0; i < out.size(); ++i) {
    if (is_core_error(out, i)) return false;
  }
  return true;
}

// Byte offset of a 1-based line and column (counted in characters) in `text`.
size_t offset_of(const std::string& text, LineCol at) {
  size_t pos = 0;
  for (uint32_t line = 1; line < at.line && pos < text.size(); ++pos) {
    if (text[pos] == '\n') ++line;
  }
  for (uint32_t column = 1; pos < text.size(); ++pos) {
    if ((static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) continue;  // inside a character
    if (column++ == at.column) break;
  }
  return pos;
}

}  // namespace

int main(int argc, char** argv) {
  std::string features = "\"sse2\"", path;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--features" && i + 1 < argc) {
      features = argv[++i];
    } else if (path.empty() && !arg.empty() && arg[0] != '-') {
      path = arg;
    } else {
      std::cerr << "usage: annotate [--features LITERAL] FILE\n";
      return 2;
    }
  }
  if (path.empty()) {
    std::cerr << "usage: annotate [--features LITERAL] FILE\n";
    return 2;
  }
  std::ifstream stream(path, std::ios::binary);
  if (!stream) {
    std::cerr << "annotate: cannot read " << path << "\n";
    return 2;
  }
  std::ostringstream buffer;
  buffer << stream.rdbuf();
  std::string source = std::move(buffer).str();

  Lexed lexed = lex(source);
  if (lexed.error) {
    std::cerr << path << ":" << lexed.error->at.line << ":" << lexed.error->at.column << ": "
              << lexed.error->message << "\n";
    return 2;
  }
  Lexed attr = lex(features);
  if (attr.error) {
    std::cerr << "annotate: bad --features literal: " << attr.error->message << "\n";
    return 2;
  }
  const TokenBuffer& b = lexed.tokens;
  Cursor top = Cursor::top_level(b, 0, b.size());
  parse_attributes(top, true);
  std::vector<Cursor> scopes{top};
  std::vector<size_t> inserts;
  size_t candidates = 0;
  while (!scopes.empty()) {
    Cursor scope = scopes.back();
    scopes.pop_back();
    auto items = parse_items(scope);
    if (!items) {
      LineCol at =
          items.error().start < lexed.spans.size() ? lexed.spans[items.error().start] : LineCol{};
      std::cerr << path << ":" << at.line << ":" << at.column << ": " << items.error().message
                << "\n";
      return 2;
    }
    for (const Item& item : *items) {
      bool inline_module = item.kind == ItemKind::Module && item.mod->body != kNone;
      if (item.kind != ItemKind::Function && item.kind != ItemKind::Impl && !inline_module)
        continue;
      ++candidates;
      if (supported(attr.tokens, b, item.outer)) {
        inserts.push_back(offset_of(source, lexed.spans[b[item.outer.begin].span]));
        continue;
      }
      if (inline_module) {
        Cursor inner = Cursor::inside(b, item.mod->body);
        inner.seek(item.mod->body_items);
        scopes.push_back(inner);
      }
    }
  }
  std::sort(inserts.begin(), inserts.end());
  std::string out;
  size_t pos = 0;
  for (size_t at : inserts) {
    out.append(source, pos, at - pos);
    out += "#[unsafe_target_feature::unsafe_target_feature(" + features + ")] ";
    pos = at;
  }
  out.append(source, pos, std::string::npos);
  std::cout << out;
  std::cerr << path << ": annotated " << inserts.size() << " of " << candidates
            << " functions, impl blocks and inline modules\n";
  return 0;
}
