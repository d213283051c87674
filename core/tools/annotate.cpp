// annotate: puts `#[unsafe_target_feature::unsafe_target_feature("sse2")]` on every item of a Rust
// file that the attribute rewrites without refusing, so that real code can be compiled through it.
//
//   annotate [--features LITERAL] [--no-macros] FILE   (LITERAL as written in Rust, default "sse2")
//
// The file is lexed with the core lexer and its items parsed. Each function, impl block and inline
// module is expanded by the core; when the output holds no compile error, the attribute is written
// in front of the item's first token (its first outer attribute or doc comment). A module left
// alone (refused, or holding a `mod name;`, which the compiler refuses in a macro's input) is
// searched for supported items inside it instead. Unless --no-macros is given, the functions and
// impl blocks that `macro_rules!` items write are annotated inside their transcribers too (see
// macro_generated_items), so the macro sees them as the compiler substitutes them, with invisible
// groups around the fragments. The annotated file goes
// to standard output, unchanged apart from the inserted attributes; a count goes to standard
// error. Exit status 2 when the file cannot be read, lexed or parsed.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "compile_errors.h"
#include "entry.h"
#include "syntax/items.h"
#include "syntax/lexer.h"
#include "syntax/token_buffers.h"

namespace {

using namespace utf::syntax;

// Whether the attribute rewrites the item's tokens without refusing anything.
bool supported(const TokenBuffer& attr, const TokenBuffer& b, Range r) {
  std::optional<TokenBuffer> item = extract(b, r, attr.size());
  if (!item) return false;
  TokenBuffer out = utf::expand_target_feature(attr, *item);
  for (const utf::CompileErrorAt& e : utf::compile_errors(out)) {
    if (e.made_by_core) return false;
  }
  return true;
}

// Whether the module's body holds a `mod name;` at any depth: the compiler refuses file modules in
// the input of an attribute macro.
bool has_file_module(const TokenBuffer& b, const Item& module) {
  std::vector<Cursor> scopes;
  scopes.push_back(body_items(b, module.mod()->body));
  while (!scopes.empty()) {
    Cursor scope = scopes.back();
    scopes.pop_back();
    auto items = parse_items(scope);
    if (!items) return true;
    for (const Item& item : *items) {
      if (item.kind != ItemKind::Module) continue;
      if (!item.mod()->body.group) return true;
      scopes.push_back(body_items(b, item.mod()->body));
    }
  }
  return false;
}

// The tokens [r.begin, r.end) of a `macro_rules!` transcriber as code the parser reads: `$name`
// becomes `name` (`$crate` becomes `crate`), a metavariable right before `fn` or `impl` (a
// visibility) is left out, and a repetition `$(...) SEP OP` becomes its contents once.
TokenBuffer without_metavariables(const TokenBuffer& b, Range r) {
  TokenBuffer out;
  std::vector<uint32_t> repetition_closes;  // input indices closing `$(`
  auto is_op = [&](uint32_t i) {
    return i < r.end && (b.is_punct(i, '*') || b.is_punct(i, '+') || b.is_punct(i, '?'));
  };
  for (uint32_t i = r.begin; i < r.end;) {
    const Token& t = b[i];
    if (b.is_punct(i, '$') && i + 1 < r.end && b[i + 1].kind == TokenKind::Ident) {
      bool qualifier =
          b.is_ident(i + 2, "fn") || b.is_ident(i + 2, "impl") || b.is_ident(i + 2, "unsafe");
      if (!qualifier) out.tokens.push_back(b[i + 1]);
      i += 2;
      continue;
    }
    if (b.is_punct(i, '$') && b.is_open(i + 1, Delim::Paren)) {
      repetition_closes.push_back(b[i + 1].partner);
      i += 2;
      continue;
    }
    if (t.kind == TokenKind::Close && !repetition_closes.empty() && repetition_closes.back() == i) {
      repetition_closes.pop_back();
      i += is_op(i + 1) ? 2 : is_op(i + 2) ? 3 : 1;
      continue;
    }
    out.tokens.push_back(t);
    ++i;
  }
  if (!link_as_input(out, 0)) return TokenBuffer{};
  return out;
}

// Where the attribute goes on the functions and impl blocks a `macro_rules!` item generates: an
// item start (the start of a transcriber or of a repetition in it, or after a `;` or a brace
// group there) followed by attributes, `pub`, `pub(...)`, `unsafe` or a metavariable, then `fn`
// or `impl`. Each candidate is read with its metavariables as plain identifiers and kept when
// the attribute rewrites that without refusing. Functions that name `self` or `Self` are left
// out, as they may be methods that the macro's users put in impl blocks. Returns the token
// indices of the items' first tokens.
std::vector<uint32_t> macro_generated_items(const TokenBuffer& attr, const TokenBuffer& b,
                                            const Item& item) {
  std::vector<uint32_t> found;
  if (!b.is_ident(item.head, "macro_rules") || !b.is_punct(item.head + 1, '!')) return found;
  const uint32_t last = item.range.end - 1;
  uint32_t body = b[last].kind == TokenKind::Close ? b[last].partner : last - 1;
  if (!b.is_open(body, Delim::Brace) && !b.is_open(body, Delim::Paren) &&
      !b.is_open(body, Delim::Bracket)) {
    return found;
  }
  std::vector<Range> scopes;  // transcribers and the repetitions in them
  for (uint32_t i = body + 1; i < b[body].partner; i = b.next(i)) {
    if (b.is_punct(i, '=') && b.is_punct(i + 1, '>') && b[i + 2].kind == TokenKind::Open) {
      scopes.push_back({i + 3, b[i + 2].partner});
    }
  }
  while (!scopes.empty()) {
    Range scope = scopes.back();
    scopes.pop_back();
    bool at_start = true;
    for (uint32_t i = scope.begin; i < scope.end; i = b.next(i)) {
      if (b.is_punct(i, '$') && b.is_open(i + 1, Delim::Paren)) {
        scopes.push_back({i + 2, b[i + 1].partner});
        i = b[i + 1].partner;
        at_start = true;
        continue;
      }
      if (at_start) {
        uint32_t k = i;
        while (b.is_punct(k, '#') && b.is_open(k + 1, Delim::Bracket)) k = b[k + 1].partner + 1;
        for (;;) {
          if (b.is_ident(k, "pub")) {
            k = b.is_open(k + 1, Delim::Paren) ? b[k + 1].partner + 1 : k + 1;
          } else if (b.is_punct(k, '$') && k + 1 < scope.end && b[k + 1].kind == TokenKind::Ident) {
            k += 2;
          } else if (b.is_ident(k, "unsafe")) {
            ++k;
          } else {
            break;
          }
        }
        if (k < scope.end && (b.is_ident(k, "fn") || b.is_ident(k, "impl"))) {
          uint32_t end = k;
          while (end < scope.end && !b.is_open(end, Delim::Brace) && !b.is_punct(end, ';'))
            end = b.next(end);
          if (end < scope.end && b.is_open(end, Delim::Brace)) {
            Range candidate{i, b[end].partner + 1};
            bool names_self = false;
            for (uint32_t t = candidate.begin; t < candidate.end; ++t) {
              names_self |= b.is_ident(t, "self") || b.is_ident(t, "Self");
            }
            TokenBuffer plain = without_metavariables(b, candidate);
            if ((b.is_ident(k, "impl") || !names_self) && plain.size() > 0) {
              Cursor c = Cursor::top_level(plain, 0, plain.size());
              auto parsed = parse_item(c);
              if (parsed && c.end() && parsed->kind != ItemKind::Other &&
                  supported(attr, plain, {0, plain.size()})) {
                found.push_back(i);
              }
            }
          }
        }
      }
      at_start = b.is_punct(i, ';') || b.is_open(i, Delim::Brace);
    }
  }
  return found;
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
  bool macros = true;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--no-macros") {
      macros = false;
    } else if (arg == "--features" && i + 1 < argc) {
      features = argv[++i];
    } else if (path.empty() && !arg.empty() && arg[0] != '-') {
      path = arg;
    } else {
      std::cerr << "usage: annotate [--features LITERAL] [--no-macros] FILE\n";
      return 2;
    }
  }
  if (path.empty()) {
    std::cerr << "usage: annotate [--features LITERAL] [--no-macros] FILE\n";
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
      const LineCol at = lexed.at(items.error().start);
      std::cerr << path << ":" << at.line << ":" << at.column << ": "
                << items.error().message.view() << "\n";
      return 2;
    }
    for (const Item& item : *items) {
      bool inline_module = item.kind == ItemKind::Module && item.mod()->body.group;
      if (macros && (item.kind == ItemKind::Other || item.kind == ItemKind::Raw)) {
        for (uint32_t first : macro_generated_items(attr.tokens, b, item)) {
          ++candidates;
          inserts.push_back(offset_of(source, lexed.at(b[first].span)));
        }
      }
      if (item.kind != ItemKind::Function && item.kind != ItemKind::Impl && !inline_module)
        continue;
      ++candidates;
      if ((!inline_module || !has_file_module(b, item)) && supported(attr.tokens, b, item.outer)) {
        inserts.push_back(offset_of(source, lexed.at(b[item.outer.begin].span)));
        continue;
      }
      if (inline_module) {
        scopes.push_back(body_items(b, item.mod()->body));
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
