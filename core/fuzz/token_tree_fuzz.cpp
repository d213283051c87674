// Fuzz target `token_tree_fuzz`: the two entries on token trees built from the fuzz bytes.
//
// The bytes drive a generator that writes token buffers directly, without the lexer, so the
// entries see streams the lexer never makes but a macro expansion can: invisible (`Delim::None`)
// groups anywhere (around items, visibilities, types, patterns, bodies, attribute contents and
// literals), puncts with any spacing, lone `'`, `>>` and `->` inside generics, raw identifiers.
// Tokens are identifiers (keywords such as fn, impl, mod, pub, unsafe, const, async, extern,
// where, for, self, Self, mut, ref, default, dyn, and r#raw ones), puncts (`< > - = : ; , # ! ' &
// . @` and the rest), string and number literals, and groups of all four delimiters, nested.
//
// The first byte chooses (50/50) between an item made from a grammar of items (outer and inner
// `#[...]` attributes, visibilities, qualifiers, functions with generics, parameters, return
// types and where clauses, impl blocks, modules nested up to several hundred deep, other items,
// macro invocations) whose parts are random token trees, and a plain random stream. Some trees
// are groups nested thousands deep, some items sit in invisible groups nested hundreds deep. The
// attribute is a feature-set literal, a specialization list (plain literals and
// `conditional("...", cfg-tokens)`), or random trees. Each token gets its own span id; the
// attribute's tokens have origins 0..n-1 and the item's follow. When the bytes run out the
// generator closes what it opened and stops; it adds no more trees once a buffer nears
// kMaxTokens tokens.
//
// Both entries run on the buffers with the checks of entries_fuzz (see fuzz_checks.h).
//
// Seeds: core/fuzz/corpus/token_tree_fuzz, a few byte strings that take the grammar path into
// functions, impl blocks and modules and the random path.
//
// Run (after `cmake --preset fuzz && cmake --build --preset fuzz`):
//   mkdir -p /tmp/token_tree_corpus
//   build/fuzz/token_tree_fuzz -timeout=10 /tmp/token_tree_corpus core/fuzz/corpus/token_tree_fuzz
// Reproduce a crash: build/fuzz/token_tree_fuzz crash-<hash>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_checks.h"
#include "syntax/token.h"

namespace {

using utf::syntax::Delim;
using utf::syntax::SpanId;
using utf::syntax::Token;
using utf::syntax::TokenBuffer;
using utf::syntax::TokenKind;

constexpr uint32_t kMaxTokens = 30000;
constexpr int kMaxDepth = 10;

constexpr std::string_view kKeywords[] = {
    "fn",    "impl",   "mod",  "pub",   "unsafe", "const",   "async",  "extern", "where",
    "for",   "self",   "Self", "mut",   "ref",    "default", "dyn",    "crate",  "super",
    "in",    "struct", "enum", "trait", "type",   "use",     "static", "union",  "macro_rules",
    "macro", "auto",   "safe", "let",   "return", "match",   "move",   "as",     "loop"};
// clang-format off
constexpr std::string_view kNames[] = {
    "a", "b", "x", "T", "U", "f", "foo", "inner", "inline", "always", "test", "cfg", "allow",
    "deny", "doc", "rustfmt", "skip", "target_feature", "for_target_feature", "enable",
    "conditional", "all", "not", "any", "avx2", "core", "std", "_", "u8", "u32", "Vec", "Box",
    "Fn", "FnMut", "Iterator", "Item", "Output", "Sized", "Copy", "dead_code", "non_snake_case",
    "gr\u00f6\u00dfe", "\u5909\u6570"};
// clang-format on
constexpr std::string_view kRaw[] = {"r#fn",          "r#type",  "r#mod", "r#raw",   "r#impl",
                                     "r#conditional", "r#async", "r#dyn", "r#inline"};
// clang-format off
constexpr std::string_view kFeatures[] = {
    "\"avx2\"", "\"sse4.1,popcnt\"", "\"avx2, fma\"", "\"\"", "\"a b\"", "\"x-y\"", "r#\"avx2\"#",
    "r\"bmi2\"", "\"avx2\"suffix", "\"gr\u00f6\u00dfe\"", "\"\\u{e9}\"", "\"a\\\"b\"", "\"sse2,\"",
    "\",\"", "\"avx512f,avx512vl\"", "\"1\"", "\"\\x41vx\""};
// clang-format on
constexpr std::string_view kLiterals[] = {
    "1",      "0u8",    "1.5f32",  "0x1F",  "1_000",   "'c'", "'\\''",  "b'x'",
    "b\"x\"", "c\"x\"", "br\"x\"", "\"s\"", "\"\\n\"", "1e3", "2usize", "'\\u{1F600}'"};

// The fuzz bytes, read front to back; zero once they are used up.
class Source {
 public:
  Source(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint32_t below(uint32_t n) { return byte() % n; }
  bool flip() { return (byte() & 1) != 0; }
  // True about once in `n` bytes; false once the bytes are used up, so that the generator's
  // optional additions stop with the input.
  bool one_in(uint32_t n) { return byte() % n == n - 1; }
  bool empty() const { return pos_ >= size_; }

  template <class T, size_t N>
  const T& pick(const T (&table)[N]) {
    return table[below(static_cast<uint32_t>(N))];
  }
  char pick(std::string_view chars) { return chars[below(static_cast<uint32_t>(chars.size()))]; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Writes one token buffer; every token gets a fresh span id from the shared counter.
class Writer {
 public:
  Writer(Source& src, SpanId& next_span) : src_(src), next_span_(next_span) {}

  TokenBuffer buf;

  bool full() const { return buf.size() + open_.size() + 8 >= kMaxTokens; }
  bool stop() const { return full() || src_.empty(); }

  void ident(std::string_view text) {
    buf.tokens.push_back(Token::ident(utf::str(text), fresh_span()));
  }
  void literal(std::string_view text) {
    buf.tokens.push_back(Token::literal(utf::str(text), fresh_span()));
  }
  void punct(char c, bool joint = false) {
    buf.tokens.push_back(Token::punct(c, joint, fresh_span()));
  }
  void colons() {
    punct(':', true);
    punct(':');
  }
  void arrow() {
    punct('-', true);
    punct('>');
  }
  void lifetime(std::string_view name) {
    punct('\'', true);
    ident(name);
  }
  template <class F>
  void group(Delim d, F&& body) {
    open(d);
    body();
    close();
  }
  // Opens a group left open until `close`, for nesting without recursion.
  void open(Delim d) {
    const SpanId whole = fresh_span();
    open_.push_back(buf.size());
    buf.tokens.push_back(Token::open(d, fresh_span(), whole));
  }
  void close() {
    const uint32_t at = open_.back();
    open_.pop_back();
    Token t = Token::close(buf.tokens[at].delim, fresh_span(), buf.tokens[at].group_span);
    t.partner = at;
    buf.tokens[at].partner = buf.size();
    buf.tokens.push_back(t);
  }
  size_t open_groups() const { return open_.size(); }

  void number(uint32_t origin) {
    for (uint32_t i = 0; i < buf.size(); ++i)
      buf.tokens[i].origin = utf::syntax::TokenIndex(origin + i);
  }

 private:
  SpanId fresh_span() {
    const SpanId span = next_span_;
    next_span_ = SpanId(span.id + 1);
    return span;
  }

  Source& src_;
  SpanId& next_span_;
  std::vector<uint32_t> open_;
};

Delim any_delim(Source& src) { return static_cast<Delim>(src.below(4)); }

// Random token trees and item syntax, written to one buffer.
class Generator {
 public:
  Generator(Source& src, Writer& w) : src_(src), w_(w) {}

  // A random stream of up to `max` token trees.
  void stream(int depth, uint32_t max = 12) {
    for (uint32_t n = 0; n < max && !w_.stop(); ++n) {
      if (src_.below(8) == 0) return;
      tree(depth);
    }
  }

  void tree(int depth) {
    switch (src_.below(depth < kMaxDepth ? 13 : 7)) {
      case 0:
        return w_.ident(src_.pick(kKeywords));
      case 1:
        return w_.ident(src_.pick(kNames));
      case 2:
        return w_.ident(src_.pick(kRaw));
      case 3:
      case 4:
        return w_.punct(src_.pick(utf::sv(utf::syntax::kPunctChars)), src_.flip());
      case 5:
        return w_.literal(src_.pick(kLiterals));
      case 6:
        return w_.literal(src_.pick(kFeatures));
      case 7:
        return w_.lifetime(src_.pick(kNames));
      case 8:
      case 9:
        return w_.group(any_delim(src_), [&] { stream(depth + 1); });
      case 10:
        return item(depth + 1);
      case 11:
        return w_.group(Delim::None, [&] { tree(depth + 1); });
      default:
        if (src_.one_in(8)) return deep_groups(depth);
        return w_.group(any_delim(src_), [&] { stream(depth + 1); });
    }
  }

  // Groups nested hundreds deep, now and then thousands deep (one delimiter, or all four in
  // turn), around one tree, written without recursion: nothing that walks them may recurse per
  // level.
  void deep_groups(int depth) {
    const uint32_t step = src_.one_in(8) ? 32 : 2;
    const uint32_t levels = 1 + src_.byte() * step;
    const uint32_t kind = src_.below(5);
    uint32_t opened = 0;
    for (; opened < levels && !w_.full(); ++opened) {
      w_.open(kind < 4 ? static_cast<Delim>(kind) : static_cast<Delim>(opened % 4));
    }
    tree(depth + 1);
    for (; opened > 0; --opened) w_.close();
  }

  // An item inside invisible groups nested up to 256 deep, past the parser's look-through limit.
  void deep_invisible_item(int depth) {
    const uint32_t levels = 1 + src_.byte();
    uint32_t opened = 0;
    for (; opened < levels && !w_.full(); ++opened) w_.open(Delim::None);
    item(depth + 1);
    for (; opened > 0; --opened) w_.close();
  }

  // An item from the item grammar, its parts random where the grammar leaves room.
  void item(int depth) {
    if (depth >= kMaxDepth || w_.full()) return w_.ident(src_.pick(kNames));
    if (src_.one_in(8)) {
      if (src_.one_in(4)) return deep_invisible_item(depth);
      return w_.group(Delim::None, [&] { item(depth + 1); });
    }
    outer_attributes(depth);
    visibility(depth);
    const uint32_t kind = src_.below(20);
    if (kind < 6) return function(depth);
    if (kind < 10) return impl_block(depth);
    if (kind < 14) return module(depth);
    if (kind < 15) return nested_modules();
    if (kind < 17) return other_item(depth);
    return macro_call(depth);
  }

  // The attribute's arguments.
  void arguments(int depth) {
    switch (src_.below(4)) {
      case 0:
        w_.literal(src_.pick(kFeatures));
        break;
      case 1:
        w_.group(Delim::None, [&] { w_.literal(src_.pick(kFeatures)); });
        break;
      case 2:
        specialize_list(depth);
        break;
      default:
        stream(depth);
        break;
    }
    if (src_.one_in(8)) stream(depth, 3);  // left-over tokens
  }

 private:
  void specialize_list(int depth) {
    const uint32_t n = src_.below(5);
    for (uint32_t i = 0; i < n && !w_.stop(); ++i) {
      if (i > 0) w_.punct(',');
      if (src_.flip()) {
        w_.literal(src_.pick(kFeatures));
        continue;
      }
      w_.ident(src_.flip() ? "conditional" : src_.pick(kNames));
      w_.group(src_.one_in(4) ? any_delim(src_) : Delim::Paren, [&] {
        w_.literal(src_.pick(kFeatures));
        if (!src_.one_in(4)) w_.punct(',');
        condition(depth + 1);
      });
    }
    if (src_.one_in(4)) w_.punct(',');
  }

  void condition(int depth) {
    if (depth >= kMaxDepth || src_.flip()) {
      w_.ident("target_feature");
      w_.punct('=');
      w_.literal(src_.pick(kFeatures));
      return;
    }
    if (src_.flip()) {
      w_.ident(src_.flip() ? "all" : "not");
      w_.group(Delim::Paren, [&] { condition(depth + 1); });
      return;
    }
    stream(depth, 4);
  }

  void attribute(int depth, bool inner) {
    w_.punct('#', src_.one_in(8));
    if (inner) w_.punct('!');
    const Delim d = src_.one_in(16) ? any_delim(src_) : Delim::Bracket;
    w_.group(d, [&] {
      if (src_.one_in(6)) return w_.group(Delim::None, [&] { meta(depth + 1); });
      meta(depth + 1);
    });
  }

  void meta(int depth) {
    switch (src_.below(11)) {
      case 0:
        return w_.ident("inline");
      case 1:
        w_.ident("inline");
        return w_.group(Delim::Paren, [&] { w_.ident(src_.flip() ? "always" : "never"); });
      case 2:
        return w_.ident("test");
      case 3:
        w_.ident(src_.pick({"cfg", "allow", "deny"}));
        return w_.group(Delim::Paren, [&] { condition(depth); });
      case 4:
        w_.ident("doc");
        w_.punct('=', src_.one_in(8));
        return w_.literal(src_.pick(kFeatures));
      case 5:
        w_.ident("for_target_feature");
        return w_.group(src_.one_in(8) ? any_delim(src_) : Delim::Paren, [&] {
          w_.literal(src_.pick(kFeatures));
          if (src_.one_in(8)) stream(depth, 2);
        });
      case 6:
        w_.ident("rustfmt");
        w_.colons();
        return w_.ident("skip");
      case 7:
        w_.ident("target_feature");
        return w_.group(Delim::Paren, [&] {
          w_.ident("enable");
          w_.punct('=');
          w_.literal(src_.pick(kFeatures));
        });
      case 8:
        if (src_.flip()) w_.colons();
        w_.ident(src_.pick(kNames));
        while (src_.one_in(3) && !w_.stop()) {
          w_.colons();
          w_.ident(src_.pick(kNames));
        }
        return stream(depth, 3);
      default:
        return stream(depth, 4);
    }
  }

  void outer_attributes(int depth) {
    const uint32_t n = src_.below(4);
    for (uint32_t i = 0; i < n && !w_.stop(); ++i) attribute(depth, src_.one_in(16));
  }

  void inner_attributes(int depth) {
    const uint32_t n = src_.one_in(4) ? src_.below(3) : 0;
    for (uint32_t i = 0; i < n && !w_.stop(); ++i) attribute(depth, true);
  }

  void visibility(int depth) {
    switch (src_.below(8)) {
      case 0:
        return w_.ident("pub");
      case 1:
        w_.ident("pub");
        return w_.group(Delim::Paren, [&] {
          const std::string_view scope = src_.pick({"crate", "self", "super", "in", "x"});
          w_.ident(scope);
          if (scope == "in") w_.ident("crate");
        });
      case 2:
        return w_.group(Delim::None, [&] {
          if (src_.flip()) w_.ident("pub");
          if (src_.one_in(3)) w_.group(Delim::Paren, [&] { w_.ident("crate"); });
        });
      case 3:
        return stream(depth, 2);
      default:
        return;
    }
  }

  void qualifiers() {
    const uint32_t n = src_.below(4);
    for (uint32_t i = 0; i < n && !w_.stop(); ++i) {
      constexpr std::string_view kQualifiers[] = {"default", "const", "async", "unsafe", "safe"};
      const uint32_t q = src_.below(7);
      if (q < 5) {
        w_.ident(kQualifiers[q]);
      } else {
        w_.ident("extern");
        if (q == 6) w_.literal(src_.flip() ? "\"C\"" : "\"system\"");
      }
    }
  }

  void name() {
    switch (src_.below(6)) {
      case 0:
        return w_.ident(src_.pick(kRaw));
      case 1:
        return w_.ident(src_.pick(kKeywords));
      case 2:
        return w_.group(Delim::None, [&] { w_.ident(src_.pick(kNames)); });
      default:
        return w_.ident(src_.pick(kNames));
    }
  }

  // A type: a path with generic arguments, a reference, `dyn`/`impl` bounds, a function pointer,
  // a tuple or slice, an invisible group, or random trees.
  void type(int depth) {
    if (depth >= kMaxDepth) return w_.ident("u8");
    switch (src_.below(10)) {
      case 0:
        w_.punct('&');
        if (src_.flip()) w_.lifetime(src_.pick({"a", "static", "_"}));
        if (src_.flip()) w_.ident("mut");
        return type(depth + 1);
      case 1:
        w_.ident(src_.flip() ? "dyn" : "impl");
        return bounds(depth + 1);
      case 2:
        w_.ident("fn");
        w_.group(Delim::Paren, [&] { type(depth + 1); });
        if (src_.flip()) {
          w_.arrow();
          type(depth + 1);
        }
        return;
      case 3:
        return w_.group(src_.flip() ? Delim::Paren : Delim::Bracket, [&] {
          type(depth + 1);
          if (src_.flip()) {
            w_.punct(src_.flip() ? ',' : ';');
            type(depth + 1);
          }
        });
      case 4:
        return w_.group(Delim::None, [&] { type(depth + 1); });
      case 5:
        return stream(depth, 3);
      default:
        return path(depth);
    }
  }

  // `a::b<T, Item = U>` with `>>` when two argument lists end together.
  void path(int depth) {
    if (src_.one_in(4)) w_.colons();
    w_.ident(src_.pick(kNames));
    if (src_.one_in(3) && depth < kMaxDepth) {
      if (src_.one_in(4)) w_.colons();
      w_.punct('<');
      const uint32_t n = 1 + src_.below(3);
      for (uint32_t i = 0; i < n && !w_.stop(); ++i) {
        if (i > 0) w_.punct(',');
        if (src_.one_in(4)) {
          w_.ident("Item");
          w_.punct('=');
        }
        type(depth + 1);
      }
      // A `>` right after another `>` glues to it, as the compiler's tokens do.
      const Token& last = w_.buf.tokens.back();
      if (last.kind == TokenKind::Punct && last.ch == '>' && src_.flip()) {
        w_.buf.tokens.back().joint = true;
      }
      w_.punct('>');
    }
    if (src_.one_in(6) && depth < kMaxDepth) {
      w_.colons();
      path(depth + 1);
    }
  }

  void bounds(int depth) {
    const uint32_t n = 1 + src_.below(3);
    for (uint32_t i = 0; i < n && !w_.stop(); ++i) {
      if (i > 0) w_.punct('+');
      switch (src_.below(5)) {
        case 0:
          w_.lifetime(src_.pick({"a", "static"}));
          break;
        case 1:
          w_.punct('?');
          w_.ident("Sized");
          break;
        case 2:
          w_.ident(src_.pick({"Fn", "FnMut", "FnOnce"}));
          w_.group(Delim::Paren, [&] { type(depth + 1); });
          if (src_.flip()) {
            w_.arrow();
            type(depth + 1);
          }
          break;
        default:
          path(depth + 1);
          break;
      }
    }
  }

  void generics(int depth) {
    w_.punct('<');
    const uint32_t n = src_.below(4);
    for (uint32_t i = 0; i < n && !w_.stop(); ++i) {
      if (i > 0) w_.punct(',');
      if (src_.one_in(8)) attribute(depth, false);
      switch (src_.below(5)) {
        case 0:
          w_.lifetime(src_.pick({"a", "b"}));
          if (src_.flip()) {
            w_.punct(':');
            w_.lifetime("b");
          }
          break;
        case 1:
          w_.ident("const");
          w_.ident("N");
          w_.punct(':');
          w_.ident("usize");
          if (src_.flip()) {
            w_.punct('=');
            w_.group(src_.flip() ? Delim::Brace : Delim::None, [&] { w_.literal("3"); });
          }
          break;
        case 2:
          stream(depth, 3);
          break;
        default:
          w_.ident(src_.pick({"T", "U", "F"}));
          if (src_.flip()) {
            w_.punct(':');
            bounds(depth + 1);
          }
          if (src_.one_in(4)) {
            w_.punct('=');
            type(depth + 1);
          }
          break;
      }
    }
    if (src_.one_in(4)) w_.punct(',');
    if (!src_.one_in(16)) w_.punct('>');
  }

  void where_clause(int depth) {
    w_.ident("where");
    const uint32_t n = src_.below(3);
    for (uint32_t i = 0; i < n && !w_.stop(); ++i) {
      if (i > 0) w_.punct(',');
      if (src_.flip()) {
        w_.ident("for");
        w_.punct('<');
        w_.lifetime("a");
        w_.punct('>');
      }
      type(depth + 1);
      w_.punct(':');
      bounds(depth + 1);
    }
  }

  void param(int depth) {
    if (src_.one_in(8)) attribute(depth, false);
    switch (src_.below(12)) {
      case 0:
        return w_.ident("self");
      case 1:
        w_.punct('&');
        return w_.ident("self");
      case 2:
        w_.punct('&');
        w_.lifetime("a");
        w_.ident("mut");
        return w_.ident("self");
      case 3:
        w_.ident("mut");
        return w_.ident("self");
      case 4:
        w_.ident("self");
        w_.punct(':');
        return type(depth + 1);
      case 5:
        w_.punct('.', true);
        w_.punct('.', true);
        return w_.punct('.');
      case 6:
        return type(depth + 1);  // anonymous
      default:
        pattern(depth);
        w_.punct(':');
        return type(depth + 1);
    }
  }

  void pattern(int depth) {
    if (depth >= kMaxDepth) return w_.ident("x");
    switch (src_.below(8)) {
      case 0:
        w_.ident("mut");
        return w_.ident(src_.pick({"x", "y"}));
      case 1:
        w_.ident("ref");
        if (src_.flip()) w_.ident("mut");
        return w_.ident("x");
      case 2:
        return w_.ident("_");
      case 3:
        return w_.group(Delim::Paren, [&] {
          w_.ident("a");
          w_.punct(',');
          w_.ident("b");
        });
      case 4:
        w_.ident("x");
        w_.punct('@');
        return w_.ident("_");
      case 5:
        return w_.group(Delim::None, [&] { pattern(depth + 1); });
      case 6:
        return stream(depth, 2);
      default:
        return w_.ident(src_.pick({"x", "y", "self", "r#type"}));
    }
  }

  void body(int depth) {
    auto contents = [&] {
      inner_attributes(depth);
      if (src_.flip()) {
        items(depth);
      } else {
        stream(depth + 1);
      }
    };
    switch (src_.below(10)) {
      case 0:
        return w_.group(Delim::None, [&] { w_.group(Delim::Brace, contents); });
      case 1:
        return w_.group(any_delim(src_), contents);
      default:
        return w_.group(Delim::Brace, contents);
    }
  }

  void items(int depth) {
    const uint32_t n = src_.below(5);
    for (uint32_t i = 0; i < n && !w_.stop(); ++i) item(depth + 1);
  }

  void function(int depth) {
    qualifiers();
    w_.ident("fn");
    name();
    if (src_.flip()) generics(depth);
    w_.group(src_.one_in(16) ? any_delim(src_) : Delim::Paren, [&] {
      const uint32_t n = src_.below(5);
      for (uint32_t i = 0; i < n && !w_.stop(); ++i) {
        if (i > 0) w_.punct(',');
        param(depth);
      }
      if (src_.one_in(6)) w_.punct(',');
    });
    if (src_.flip()) {
      w_.arrow();
      type(depth);
    }
    if (src_.one_in(4)) where_clause(depth);
    if (src_.one_in(6)) return w_.punct(';');
    body(depth);
  }

  void impl_block(int depth) {
    if (src_.one_in(4)) w_.ident(src_.flip() ? "unsafe" : "default");
    w_.ident("impl");
    if (src_.flip()) generics(depth);
    if (src_.one_in(8)) w_.ident("const");
    if (src_.flip()) {
      if (src_.one_in(4)) w_.punct('!');
      if (src_.one_in(4)) {
        w_.ident(src_.pick({"Fn", "FnMut"}));
        w_.group(Delim::Paren, [&] { type(depth + 1); });
        w_.arrow();
        type(depth + 1);
      } else {
        path(depth);
      }
      w_.ident("for");
    }
    type(depth);
    if (src_.one_in(4)) where_clause(depth);
    body(depth);
  }

  void module(int depth) {
    if (src_.one_in(6)) w_.ident("unsafe");
    w_.ident("mod");
    name();
    if (src_.one_in(6)) return w_.punct(';');
    body(depth);
  }

  // `mod m { mod m { ... } }` up to a few hundred deep, past the rewriter's depth limit, with an
  // optional function at the bottom; written without recursion.
  void nested_modules() {
    const uint32_t levels = 1 + src_.byte() * 2u;
    const uint32_t invisible_every = src_.one_in(4) ? 2 + src_.below(16) : 0;  // 0: none
    uint32_t opened = 0;
    for (; opened < levels && !w_.full(); ++opened) {
      w_.ident("mod");
      w_.ident("m");
      const bool invisible = invisible_every != 0 && opened % invisible_every == 0;
      w_.open(invisible ? Delim::None : Delim::Brace);
    }
    if (src_.flip()) {
      w_.ident("fn");
      w_.ident("f");
      w_.group(Delim::Paren, [] {});
      w_.group(Delim::Brace, [] {});
    }
    for (; opened > 0; --opened) w_.close();
  }

  void other_item(int depth) {
    const std::string_view kw =
        src_.pick({"struct", "enum", "trait", "union", "type", "use", "static", "const", "extern",
                   "macro", "auto", "macro_rules"});
    w_.ident(kw);
    if (kw == "macro_rules") w_.punct('!');
    if (kw == "extern" && src_.flip()) w_.ident("crate");
    name();
    if (src_.flip()) generics(depth);
    stream(depth + 1, 4);
    if (src_.flip()) {
      w_.punct(';');
    } else {
      w_.group(Delim::Brace, [&] { stream(depth + 1); });
    }
  }

  void macro_call(int depth) {
    path(depth);
    w_.punct('!', src_.one_in(8));
    if (src_.one_in(4)) w_.ident(src_.pick(kNames));
    const Delim d = any_delim(src_);
    w_.group(d, [&] { stream(depth + 1); });
    if (d != Delim::Brace || src_.one_in(8)) w_.punct(';');
  }

  Source& src_;
  Writer& w_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Source src(data, size);
  SpanId next_span(1);
  const bool grammar = src.flip();

  Writer attr(src, next_span);
  Generator attr_gen(src, attr);
  attr_gen.arguments(0);

  Writer item(src, next_span);
  Generator item_gen(src, item);
  if (grammar) {
    item_gen.item(0);
  } else {
    item_gen.stream(0, 64);
  }
  if (attr.open_groups() != 0 || item.open_groups() != 0)
    utf::fuzz::fail("generator left a group open");
  attr.number(0);
  item.number(attr.buf.size());
  utf::fuzz::check_entries(attr.buf, item.buf);
  return 0;
}
