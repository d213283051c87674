// corpus_check: runs the item parser and the `unsafe_target_feature` rewrite over real Rust code.
//
//   corpus_check [--compile-fail DIR]... DIR...
//
// Every `.rs` file below the directories is lexed and its items are parsed, after the file's
// inner attributes. The files are taken to be code the compiler accepts, so a file that does not
// lex or parse is a mismatch; only a file below a `--compile-fail` directory (which holds
// compile-error fixtures, such as tests/ui) is not known to compile: if the lexer refuses it, it
// is counted as skipped with its reason. Then, for every item of every module and impl body at
// any depth:
//   1. extent: the item's tokens alone, in a fresh buffer, parse as exactly one item of the same
//      kind that consumes every token, and they hold no earlier end of an item (`ends_once`);
//   2. pass-through: an item that is not a function, impl block or module, put alone in
//      `mod m { ... }` under `#[unsafe_target_feature("sse2")]`, as written and inside an invisible
//      group, comes back token for token: kind, text, spacing, delimiters and all spans;
//   3. expansion: a function, impl block or module under `#[unsafe_target_feature("sse2")]`, as
//      written and inside an invisible group (as a `macro_rules!` substitution hands it over),
//      gives a well-formed buffer whose copied tokens equal the input tokens they name, whose spans
//      all come from the input, and which prints to text that lexes and parses as items consuming
//      everything. Its compile errors must be the attribute's refusals ("unsupported ...", "nested
//      too deeply"): a syntax error about code the compiler accepted is a mismatch. A safe
//      function that is rewritten keeps its body token for token; an `unsafe fn` comes back behind
//      `#[target_feature(enable = "sse2")]`, unchanged;
//   4. meaning (WrapperCheck): in every expansion, each wrapper passes its parameters, in order
//      and by name, to an inner `unsafe fn` that carries `#[target_feature(enable = "sse2")]` and
//      binds them with the same types, and each `unsafe fn` carries the attribute; a safe function
//      that expands without a refusal becomes exactly one wrapper;
//   5. substitution: a function whose attributes' contents, parameter patterns and types arrive
//      in invisible groups (as `#[$meta]`, `$p:pat` and `$t:ty` hand them over) is refused
//      exactly when it is refused as written, and its expansion passes checks 3 and 4.
// Trait bodies and extern blocks are item lists too: their items get checks 1 and 2. Each file's
// whole item list is also expanded once as the body of one module.
//
// A crate is a directory given on the command line that holds `Cargo.toml`, or else each
// directory just below a given one. Prints each mismatch as `file:line:column: mismatch: ...` and
// the figures at the end; exits 1 on any mismatch, 2 when a directory cannot be read.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "compile_errors.h"
#include "corpus_args.h"
#include "entry.h"
#include "messages.h"
#include "std_text.h"
#include "syntax/items.h"
#include "syntax/lexer.h"
#include "syntax/literal.h"
#include "syntax/printer.h"
#include "syntax/token_buffers.h"

namespace {

namespace fs = std::filesystem;
using namespace utf::syntax;
using utf::str;
using utf::sv;

struct Figures {
  std::set<std::string> crates;
  size_t files = 0, skipped = 0, items = 0, expansions = 0, refusals = 0, wrappers = 0,
         mismatches = 0;
};

// `inline(always)` starts at `i`.
bool is_inline_always(const TokenBuffer& b, uint32_t i) {
  return i + 3 < b.size() && b.is_ident(i, "inline") && b.is_open(i + 1, Delim::Paren) &&
         b.is_ident(i + 2, "always") && b[i + 1].partner == i + 3;
}

// `inline` without an argument list starts at `i`.
bool is_plain_inline(const TokenBuffer& b, uint32_t i) {
  return i < b.size() && b.is_ident(i, "inline") &&
         !(i + 1 < b.size() && b.is_open(i + 1, Delim::Paren));
}

// The span id `n` after `first`: the checker hands out ids past the lexer's for the tokens it adds.
SpanId span_after(SpanId first, uint32_t n) { return SpanId(first.id + n); }

// `head`, then the tokens [r.begin, r.end) of `b` (whole token trees) in a group of delimiter `d`
// whose open, whole and close spans are `first_span` to `first_span + 2`; origins count from
// `first_origin`.
TokenBuffer wrap_in_group(utf::List<Token> head, Delim d, const TokenBuffer& b, Range r,
                          SpanId first_span, uint32_t first_origin) {
  TokenBuffer out;
  out.tokens = std::move(head);
  const SpanId whole = span_after(first_span, 1);
  out.tokens.push_back(Token::open(d, first_span, whole));
  out.tokens.append(b.tokens.begin() + r.begin, b.tokens.begin() + r.end);
  out.tokens.push_back(Token::close(d, span_after(first_span, 2), whole));
  link_as_input(out, first_origin);
  return out;
}

// `mod NAME { TOKENS }`: the wrapper's tokens get spans `first_span` to `first_span + 4`.
TokenBuffer wrap_in_module(const TokenBuffer& b, Range r, std::string_view name, SpanId first_span,
                           uint32_t first_origin) {
  return wrap_in_group(
      {Token::ident("mod", first_span), Token::ident(str(name), span_after(first_span, 1))},
      Delim::Brace, b, r, span_after(first_span, 2), first_origin);
}

// `b` inside one invisible group, as a `macro_rules!` substitution such as `$item` hands it over:
// the group's spans are `first_span` to `first_span + 2`.
TokenBuffer wrap_invisible(const TokenBuffer& b, SpanId first_span, uint32_t first_origin) {
  return wrap_in_group({}, Delim::None, b, {0, b.size()}, first_span, first_origin);
}

// `b` with each of `ranges` (whole token trees, in order, apart) inside an invisible group, as a
// macro's `$p:pat` or `$t:ty` hands such a piece over: the groups' spans are `span`, origins count
// from `first_origin`.
TokenBuffer with_invisible_groups(const TokenBuffer& b, const std::vector<Range>& ranges,
                                  SpanId span, uint32_t first_origin) {
  const Token group = Token::open(Delim::None, span, span);
  const Token close = Token::close(Delim::None, span, span);
  TokenBuffer out;
  bool inside = false;
  size_t r = 0;
  for (uint32_t i = 0; i <= b.size(); ++i) {
    if (inside && ranges[r].end == i) {
      out.tokens.push_back(close);
      inside = false;
      ++r;
    }
    if (i == b.size()) break;
    if (r < ranges.size() && ranges[r].begin == i) {
      out.tokens.push_back(group);
      inside = true;
    }
    out.tokens.push_back(b[i]);
  }
  link_as_input(out, first_origin);
  return out;
}

// Where the output's compile errors stand: the attribute's refusals are expected answers; the
// other messages of the table are syntax errors.
enum class MessageKind { Refusal, Syntax, Unknown };

MessageKind classify(utf::Str m) {
  namespace msg = utf::msg;
  // Every refusal starts with the same text and goes on to say what it refuses.
  if (m.substr(0, msg::kUnsupported.size()) == msg::kUnsupported || m == msg::kNestedTooDeeply ||
      m == msg::kCfgAttrNestedTooDeeply) {
    return MessageKind::Refusal;
  }
  if (m.substr(0, msg::kEndOfInputPrefix.size()) == msg::kEndOfInputPrefix) {
    m.remove_prefix(msg::kEndOfInputPrefix.size());
  }
  if (m.substr(0, msg::kUnexpectedToken.size()) == msg::kUnexpectedToken)
    return MessageKind::Syntax;
  for (utf::Str known :
       {msg::kExpectedStringLiteral, msg::kExpectedComma, msg::kExpectedParentheses,
        msg::kExpectedConditional, msg::kExpectedMod, msg::kExpectedItem, msg::kExpectedIdentifier,
        msg::kExpectedSemicolon, msg::kExpectedBodyOrSemicolon, msg::kExpectedImplBody,
        msg::kExpectedGenericsEnd, msg::kExpectedColon, msg::kExpectedType}) {
    // A parser message, possibly followed by what to write instead.
    if (m.substr(0, known.size()) == known) return MessageKind::Syntax;
  }
  return MessageKind::Unknown;
}

// Checks one entry output against its inputs; returns the first problem. `refusals` counts the
// attribute's refusals in it.
std::optional<std::string> check_output(const TokenBuffer& out, const TokenBuffer& attr,
                                        const TokenBuffer& item, SpanId span_limit,
                                        size_t& refusals) {
  std::vector<uint32_t> open;
  for (uint32_t i = 0; i < out.size(); ++i) {
    const Token& t = out[i];
    std::string at = "output token " + std::to_string(i) + ": ";
    // A flagged id names a table entry too, resolved at the call site (utf_core.h).
    if (t.span.location().id >= span_limit.id || t.group_span.location().id >= span_limit.id) {
      return at + "span id out of range";
    }
    if (t.kind == TokenKind::Open) {
      if (t.partner <= i || t.partner >= out.size() || out[t.partner].partner != i ||
          out[t.partner].delim != t.delim) {
        return at + "group with a wrong partner";
      }
      open.push_back(i);
    } else if (t.kind == TokenKind::Close) {
      if (open.empty() || open.back() != t.partner) return at + "unbalanced group";
      open.pop_back();
    } else if (t.kind != TokenKind::Punct && t.text.empty()) {
      return at + "empty text";
    } else if (t.kind == TokenKind::Punct && !is_punct_char(t.ch)) {
      return at + "not a punctuation character";
    }
    if (t.origin) {
      const uint32_t origin = t.origin.index;
      const Token* source = origin < attr.size()                 ? &attr[origin]
                            : origin - attr.size() < item.size() ? &item[origin - attr.size()]
                                                                 : nullptr;
      if (source == nullptr || !utf::syntax::same_content(t, *source))
        return at + "differs from the input token it names";
    }
  }
  if (!open.empty()) return "output group not closed";
  for (const utf::CompileErrorAt& e : utf::compile_errors(out)) {
    // A compile error copied from the input is the input's own.
    if (!e.made_by_core) continue;
    utf::Text value;
    const std::string message = string_value(e.message->text, value) ? std::string(sv(value)) : "?";
    switch (classify(str(message))) {
      case MessageKind::Refusal:
        ++refusals;
        break;
      case MessageKind::Syntax:
        return "syntax error on accepted code: " + message;
      case MessageKind::Unknown:
        return "compile error with an unknown message: " + message;
    }
  }
  std::string text = print(out);
  Lexed again = lex(text);
  if (again.error) return "printed output does not lex: " + again.error->message + "\n" + text;
  auto items = parse_items(Cursor::top_level(again.tokens, 0, again.tokens.size()));
  if (!items)
    return "printed output does not parse as items: " + std::string(sv(items.error().message)) +
           "\n" + text;
  return std::nullopt;
}

// The semantic check of an expansion: what the compiler would prove by running the code, read off
// the output's structure. Every safe function with a body in the output's item lists (modules and
// impl blocks at any depth) must be a wrapper: its body holds an `unsafe fn _impl_NAME` (directly,
// or in an impl block of a local trait) that carries `#[target_feature(enable = FEATURES)]`, and
// ends with `unsafe { PATH::_impl_NAME(ARGS) }` whose arguments are the wrapper's parameter names
// in order, one identifier each. The inner function has as many parameters as the wrapper, each
// binding the name the wrapper passes (or any pattern for the `__arg_N__` of position N), with
// the same type. Every `unsafe fn` with a body carries the feature attribute itself.
class WrapperCheck {
 public:
  WrapperCheck(const TokenBuffer& out, std::string_view features) : b_(out), features_(features) {}

  // The first problem, if any; `wrappers` counts the wrappers checked.
  std::optional<std::string> run(size_t& wrappers) {
    std::vector<Cursor> scopes{Cursor::top_level(b_, 0, b_.size())};
    while (!scopes.empty()) {
      Cursor scope = scopes.back();
      scopes.pop_back();
      auto items = parse_items(scope);
      if (!items)
        return "output does not parse as items: " + std::string(sv(items.error().message));
      for (const Item& item : *items) {
        if (item.kind == ItemKind::Module && item.mod()->body.group) {
          scopes.push_back(body_items(b_, item.mod()->body));
        } else if (item.kind == ItemKind::Impl) {
          scopes.push_back(body_items(b_, item.impl()->body));
        } else if (item.kind == ItemKind::Function && item.fn()->body.group) {
          auto problem = check_function(item, *items);
          if (problem) return "fn " + std::string(sv(b_[item.fn()->name].text)) + ": " + *problem;
          if (!item.fn()->unsafe_kw) ++wrappers;
        }
      }
    }
    return std::nullopt;
  }

 private:
  static std::string_view unraw(std::string_view name) {
    return name.substr(0, 2) == "r#" ? name.substr(2) : name;
  }

  // `#[target_feature(enable = FEATURES)]` among the attributes.
  bool has_feature_attribute(const Item& item) const {
    for (const Attribute& a : item.attrs) {
      if (a.form != Attribute::Form::List || !is_path_eq(b_, a.path, "target_feature")) continue;
      uint32_t i = a.args.index + 1;
      if (b_.is_ident(i, "enable") && b_.is_punct(i + 1, '=') &&
          b_[i + 2].kind == TokenKind::Literal && b_[i + 2].text == str(features_) &&
          b_[a.args].partner == i + 3) {
        return true;
      }
    }
    return false;
  }

  // The name a wrapper parameter passes on: `self`, or its pattern when that is one identifier.
  std::optional<std::string_view> passed_name(const Param& p) const {
    if (p.kind == Param::Kind::Receiver) return "self";
    if (p.kind != Param::Kind::Typed || p.pattern.end != p.pattern.begin + 1) return std::nullopt;
    if (b_[p.pattern.begin].kind != TokenKind::Ident) return std::nullopt;
    return sv(b_[p.pattern.begin].text);
  }

  // The name an inner parameter binds: `self`, or the identifier of `NAME`, `mut NAME`,
  // `ref NAME`, `ref mut NAME` and `NAME @ PATTERN`.
  std::optional<std::string_view> bound_name(const Param& p) const {
    if (p.kind == Param::Kind::Receiver) return "self";
    if (p.kind != Param::Kind::Typed) return std::nullopt;
    Range pattern = p.pattern;  // looked through the invisible groups of a macro's `$p:pat`
    while (pattern.end - pattern.begin >= 2 && b_.is_open(pattern.begin, Delim::None) &&
           b_[pattern.begin].partner == pattern.end - 1) {
      pattern = {pattern.begin + 1, pattern.end - 1};
    }
    uint32_t i = pattern.begin;
    if (b_.is_ident(i, "ref")) ++i;
    if (b_.is_ident(i, "mut")) ++i;
    if (i >= pattern.end || b_[i].kind != TokenKind::Ident) return std::nullopt;
    if (i + 1 != pattern.end && !b_.is_punct(i + 1, '@')) return std::nullopt;
    return sv(b_[i].text);
  }

  // An outer attribute whose path is `path` and, for a list, whose arguments start with `first`.
  bool has_attribute(const Item& item, std::string_view path, std::string_view first = {}) const {
    for (const Attribute& a : item.attrs) {
      if (!is_path_eq(b_, a.path, str(path))) continue;
      if (first.empty() ||
          (a.form == Attribute::Form::List && b_.is_ident(a.args.index + 1, str(first))))
        return true;
    }
    return false;
  }

  // The names of the type and const parameters, in order.
  std::vector<std::string_view> type_and_const_names(const Generics& g) const {
    std::vector<std::string_view> names;
    for (const GenericParam& p : g.params) {
      if (p.kind != GenericParam::Kind::Lifetime) names.push_back(sv(b_[p.name.end - 1].text));
    }
    return names;
  }

  // A function that gets the feature attribute: the compiler refuses it with `#[inline(always)]`.
  std::optional<std::string> check_featured(const Item& item, std::string_view what) const {
    if (!has_feature_attribute(item)) return std::string(what) + " without the feature attribute";
    if (has_attribute(item, "inline", "always"))
      return std::string(what) + " with the feature attribute and #[inline(always)]";
    return std::nullopt;
  }

  bool same_tokens(Range a, Range b) const {
    if (a.end - a.begin != b.end - b.begin) return false;
    for (uint32_t i = 0; i < a.end - a.begin; ++i) {
      if (!same_text(b_[a.begin + i], b_[b.begin + i])) return false;
    }
    return true;
  }

  // Kind, text, delimiter and spacing, but not spans: the inner function's copy of a type may
  // name the same tokens as the wrapper's.
  static bool same_text(const Token& a, const Token& b) {
    return a.kind == b.kind && a.text == b.text && a.ch == b.ch && a.delim == b.delim &&
           (a.kind != TokenKind::Punct || a.joint == b.joint);
  }

  // The inner function's name: `_impl_NAME`, or `_impl_NAME_K` where a name of the function took
  // the plain one.
  static bool is_inner_name(std::string_view name, std::string_view plain) {
    if (name == plain) return true;
    if (name.size() < plain.size() + 2 || name.substr(0, plain.size()) != plain ||
        name[plain.size()] != '_')
      return false;
    for (char c : name.substr(plain.size() + 1)) {
      if (c < '0' || c > '9') return false;
    }
    return true;
  }

  // `siblings`: the items of the item list the wrapper stands in, where a method of an inherent
  // impl that returns `impl Trait` has its inner function.
  std::optional<std::string> check_function(const Item& wrapper, const utf::List<Item>& siblings) {
    const FnItem& fn = *wrapper.fn();
    if (fn.unsafe_kw) return check_featured(wrapper, "unsafe fn");
    // A test either needs the features at compile time or detects them at run time on the
    // targets that can (`cfg(any(all(target_feature = ..), target_arch = ..))`).
    if (has_attribute(wrapper, "test") && !has_attribute(wrapper, "cfg", "target_feature") &&
        !has_attribute(wrapper, "cfg", "all") && !has_attribute(wrapper, "cfg", "any")) {
      return "a test wrapper that runs without the features";
    }
    const std::string plain_name = "_impl_" + std::string(unraw(sv(b_[fn.name].text)));
    auto named_inner = [&](const Item& item) {
      return item.kind == ItemKind::Function &&
             is_inner_name(sv(b_[item.fn()->name].text), plain_name);
    };
    // The body: items, then the call block.
    Cursor c = body_items(b_, fn.body);
    std::optional<Item> inner;
    bool in_local_impl = false;
    std::vector<Item> nested;
    uint32_t last_check = UINT32_MAX;  // the last `#[cfg(..)] { .. }` of a test
    while (!c.end() && !(c.ident("unsafe") && c.ident("unsafe").rest.group(Delim::Brace))) {
      // A test's run-time feature check: `#[cfg(..)] { .. }` before the call.
      const uint32_t at = c.pos();
      if (b_.is_punct(at, '#') && b_.is_open(at + 1, Delim::Bracket) &&
          b_.is_open(b_.next(at + 1), Delim::Brace) && has_attribute(wrapper, "test")) {
        last_check = b_.next(at + 1);
        c = c.at(b_.next(b_.next(at + 1)));
        continue;
      }
      auto item = parse_item(c);
      if (!item) return "wrapper body does not parse: " + std::string(sv(item.error().message));
      nested.push_back(std::move(*item));
    }
    for (Item& item : nested) {
      if (named_inner(item)) {
        inner = std::move(item);
      } else if (item.kind == ItemKind::Impl) {
        auto methods = parse_items(body_items(b_, item.impl()->body));
        if (!methods)
          return "an impl in the wrapper does not parse: " +
                 std::string(sv(methods.error().message));
        for (Item& m : *methods) {
          if (named_inner(m)) {
            inner = std::move(m);
            in_local_impl = true;
          }
        }
      }
    }
    // Beside the wrapper in its impl: the call is `Self::_impl_NAME(..)`.
    bool beside = false;
    for (const Item& item : siblings) {
      if (!inner && nested.empty() && named_inner(item) && item.fn()->unsafe_kw) {
        inner = item;
        beside = true;
      }
    }
    if (!inner) return "no inner function " + plain_name;
    const std::string inner_name(sv(b_[inner->fn()->name].text));
    if (auto problem = check_featured(*inner, "inner function")) return problem;
    // The body keeps the rules of a safe function: unsafe operations still need a block.
    if (!has_attribute(*inner, "deny", "unsafe_op_in_unsafe_fn"))
      return "inner function allows unsafe operations outside unsafe blocks";
    const FnItem& in = *inner->fn();
    // A const wrapper calls a `const unsafe fn`, an async one awaits an `async unsafe fn`, an
    // extern one calls a plain `unsafe fn`; a local trait cannot declare a `const fn`.
    if (in_local_impl && fn.const_kw) return "a const method wrapper";
    const uint32_t qualifiers = (in.const_kw ? 1 : 0) + (in.async_kw ? 1 : 0);
    if (!in.unsafe_kw || in.unsafe_kw.index != inner->after_attrs + qualifiers ||
        in.fn_kw.index != in.unsafe_kw.index + 1 || !in.abi.empty()) {
      return "inner function is not a plain unsafe fn";
    }
    if (static_cast<bool>(in.const_kw) != static_cast<bool>(fn.const_kw) ||
        static_cast<bool>(in.async_kw) != static_cast<bool>(fn.async_kw)) {
      return "inner function is not const or async as the wrapper is";
    }
    // The inner name is the rewrite's own: the call site, so that the compiler does not lint it.
    if (b_[in.name].span != SpanId::CallSite) return "inner function named with another span";
    // In a local impl, `Self::X` is written through the impl's trait, so only a free inner
    // function repeats the wrapper's types token for token.
    if (!in_local_impl && !same_tokens(fn.ret, in.ret))
      return "inner function returns another type";
    if (!in_local_impl && !same_tokens(fn.generics.where, in.generics.where))
      return "inner function has another where clause";
    if (type_and_const_names(fn.generics) != type_and_const_names(in.generics))
      return "inner function has other generic parameters";
    if (!in_local_impl && !beside && !in.params.empty() &&
        in.params[0].kind == Param::Kind::Receiver)
      return "a receiver on a function nested in a function";
    uint32_t block = 0;
    if (c.end()) {
      // A test returning `impl Termination` ends with `#[cfg(..)] { return unsafe { CALL }; }`.
      const bool returns = last_check != UINT32_MAX && b_.next(last_check) == c.rest().end &&
                           b_.is_ident(last_check + 1, "return") &&
                           b_.is_ident(last_check + 2, "unsafe") &&
                           b_.is_open(last_check + 3, Delim::Brace) &&
                           b_.is_punct(b_[last_check + 3].partner + 1, ';') &&
                           b_[last_check + 3].partner + 2 == b_[last_check].partner;
      if (!returns) return "wrapper body does not end with the call";
      block = last_check + 3;
    } else {
      block = c.pos() + 1;
      // An async wrapper awaits the call: `unsafe { .. }.await`.
      const uint32_t after = fn.async_kw ? b_.next(block) + 2 : b_.next(block);
      if (fn.async_kw &&
          (!b_.is_punct(b_.next(block), '.') || !b_.is_ident(b_.next(block) + 1, "await")))
        return "an async wrapper that does not await the call";
      if (after != c.rest().end) return "tokens after the call block";
    }
    const uint32_t block_end = b_[block].partner;

    // The call: the inner function's name, an optional turbofish, then the argument group, which
    // ends the block.
    constexpr uint32_t kNone = UINT32_MAX;
    uint32_t name = kNone, args = kNone;
    for (uint32_t i = block + 1; i < block_end; i = b_.next(i)) {
      if (name == kNone && b_.is_ident(i, str(inner_name))) name = i;
      if (name != kNone && b_.is_open(i, Delim::Paren)) {
        args = i;
        break;
      }
    }
    if (name == kNone || args == kNone || b_[args].partner + 1 != block_end)
      return "call block is not a call of " + inner_name;
    if (b_[name].span != SpanId::CallSite && b_[name].span != b_[fn.name].span)
      return "call named with another span";
    // The turbofish names every type and const parameter, in order (lifetimes are inferred).
    std::vector<std::string_view> turbofish;
    for (uint32_t i = name + 1; i < args; ++i) {
      if (b_[i].kind == TokenKind::Ident && (b_.is_punct(i - 1, '<') || b_.is_punct(i - 1, ',')))
        turbofish.push_back(sv(b_[i].text));
    }
    if (turbofish != type_and_const_names(in.generics))
      return "the call's turbofish names other parameters";
    std::vector<std::string_view> arguments;
    for (uint32_t i = args + 1, close = b_[args].partner; i < close; i = b_.next(i)) {
      // A parameter's `cfg` goes on its argument too.
      while (b_.is_punct(i, '#') && b_.is_open(i + 1, Delim::Bracket)) i = b_[i + 1].partner + 1;
      uint32_t end = i;
      while (end < close && !b_.is_punct(end, ',')) end = b_.next(end);
      if (end != i + 1 || b_[i].kind != TokenKind::Ident)
        return "an argument is not one identifier";
      arguments.push_back(sv(b_[i].text));
      i = end;
      if (i >= close) break;
    }

    const utf::List<Param>& outer = fn.params;
    const utf::List<Param>& params = in.params;
    if (arguments.size() != outer.size())
      return std::to_string(outer.size()) + " parameters but " + std::to_string(arguments.size()) +
             " arguments";
    if (params.size() != outer.size())
      return std::to_string(outer.size()) + " parameters but the inner function has " +
             std::to_string(params.size());
    for (size_t k = 0; k < outer.size(); ++k) {
      const std::string at = "parameter " + std::to_string(k) + ": ";
      auto passed = passed_name(outer[k]);
      if (!passed) return at + "wrapper parameter is not one identifier";
      if (arguments[k] != *passed)
        return at + "passes `" + std::string(arguments[k]) + "` for `" + std::string(*passed) + "`";
      if ((outer[k].kind == Param::Kind::Receiver) != (params[k].kind == Param::Kind::Receiver))
        return at + "receiver against a typed parameter";
      if (!in_local_impl && outer[k].kind == Param::Kind::Typed &&
          !same_tokens(outer[k].type, params[k].type))
        return at + "the inner function's type differs";
      const bool placeholder = *passed == "__arg_" + std::to_string(k) + "__";
      auto bound = bound_name(params[k]);
      if (!placeholder && (!bound || unraw(*bound) != unraw(*passed)))
        return at + "inner parameter does not bind `" + std::string(*passed) + "`";
    }
    return std::nullopt;
  }

  const TokenBuffer& b_;
  std::string_view features_;
};

// A file with no identifier among its top-level tokens from `begin` on cannot be a module: it
// is an expression that another file includes (a message literal, a table).
bool is_fragment(const TokenBuffer& b, uint32_t begin) {
  for (uint32_t i = begin; i < b.size(); i = b.next(i)) {
    if (b[i].kind == TokenKind::Ident) return false;
  }
  return begin < b.size();
}

// A cross-check of an item's extent that does not use the parser: an item ends at its first
// `;` or, when it ends with a brace group, at its first brace group outside angle brackets (a
// `const` or `static` initializer may hold braces before its `;`). Angle depth is counted here on
// its own: `<` opens, `>` closes unless it ends `->` or `=>`.
bool ends_once(const TokenBuffer& b, Range r) {
  const Token& last = b[r.end - 1];
  bool brace_ended = last.kind == TokenKind::Close && last.delim == Delim::Brace;
  uint32_t last_tree = brace_ended ? last.partner : r.end - 1;
  int angles = 0;
  for (uint32_t i = r.begin; i < last_tree; i = b.next(i)) {
    const Token& t = b[i];
    if (b.is_punct(i, ';')) return false;
    if (b.is_punct(i, '<')) ++angles;
    bool arrow =
        i > r.begin && b[i - 1].joint && (b.is_punct(i - 1, '-') || b.is_punct(i - 1, '='));
    if (b.is_punct(i, '>') && !arrow && angles > 0) --angles;
    if (brace_ended && angles == 0 && t.kind == TokenKind::Open && t.delim == Delim::Brace)
      return false;
  }
  return true;
}

class FileChecker {
 public:
  FileChecker(std::string name, Figures& figures, bool compiles)
      : name_(std::move(name)), figures_(figures), compiles_(compiles) {}

  void run(const std::string& source) {
    lexed_ = lex(source);
    if (lexed_.error) {
      // Code the compiler accepts must lex; a compile-error fixture need not.
      if (compiles_)
        ++figures_.mismatches;
      else
        ++figures_.skipped;
      std::cout << name_ << ":" << lexed_.error->at.line << ":" << lexed_.error->at.column
                << (compiles_ ? ": mismatch: does not lex: " : ": skipped: ")
                << lexed_.error->message << "\n";
      return;
    }
    const TokenBuffer& b = lexed_.tokens;
    next_span_ = SpanId(static_cast<uint32_t>(lexed_.spans.size()));
    attr_.tokens.push_back(Token::literal("\"sse2\"", next_span_));
    next_span_ = span_after(next_span_, 1);
    attr_.tokens[0].origin = TokenIndex(0);
    Cursor top = Cursor::top_level(b, 0, b.size());
    parse_attributes(top, true);
    if (is_fragment(b, top.pos())) {
      ++figures_.skipped;
      std::cout
          << name_
          << ": skipped: no identifier at the top level: an include! fragment, not a module\n";
      return;
    }
    // Module and impl bodies still to visit: a work list, so deep nesting costs no stack.
    std::vector<Cursor> scopes{top};
    while (!scopes.empty()) {
      Cursor scope = scopes.back();
      scopes.pop_back();
      auto items = parse_items(scope);
      if (!items) {
        mismatch(items.error().start, "does not parse: " + std::string(sv(items.error().message)));
        failed_ = true;
        continue;
      }
      for (const Item& item : *items) {
        check_item(item);
        if (auto inner = item_list_of(item)) scopes.push_back(*inner);
      }
    }
    if (failed_) return;
    // The whole file as one module body.
    TokenBuffer root =
        wrap_in_module(b, {top.pos(), b.size()}, "corpus_root", next_span_, attr_.size());
    expand(root, SpanId::CallSite, "the file as a module");
  }

 private:
  // The body of a module, impl block, trait or extern block, after its inner attributes.
  std::optional<Cursor> item_list_of(const Item& item) const {
    const TokenBuffer& b = lexed_.tokens;
    if (item.kind == ItemKind::Module && item.mod()->body.group)
      return body_items(b, item.mod()->body);
    if (item.kind == ItemKind::Impl) return body_items(b, item.impl()->body);
    uint32_t kw = item.head, last = item.range.end - 1;
    if (item.kind != ItemKind::Other || b[last].kind != TokenKind::Close ||
        b[last].delim != Delim::Brace) {
      return std::nullopt;
    }
    if (b.is_ident(kw, "auto")) ++kw;
    if (!b.is_ident(kw, "trait") && !b.is_ident(kw, "extern")) return std::nullopt;
    if (b.is_ident(kw, "extern") && b.is_ident(kw + 1, "crate")) return std::nullopt;
    Cursor c = Cursor::inside(b, TokenIndex(b[last].partner));
    parse_attributes(c, true);
    return c;
  }

  void check_item(const Item& item) {
    ++figures_.items;
    const TokenBuffer& b = lexed_.tokens;
    SpanId at = b[item.outer.begin].span;
    // 1. The extent.
    std::optional<TokenBuffer> alone = extract(b, item.outer, attr_.size());
    if (!alone) return mismatch(at, "item extent cuts a group");
    Cursor c = Cursor::top_level(*alone, 0, alone->size());
    auto again = parse_item(c);
    if (!again)
      return mismatch(at, "does not parse alone: " + std::string(sv(again.error().message)));
    if (!c.end()) return mismatch(at, "parses alone with tokens left over");
    if (again->kind != item.kind) return mismatch(at, "parses alone as another kind of item");
    if (!b.is_open(item.outer.begin, Delim::None) && !ends_once(b, item.outer)) {
      return mismatch(at,
                      "item runs on past its end:\n" + print(b, item.outer.begin, item.outer.end));
    }
    if (item.kind == ItemKind::Other || item.kind == ItemKind::Raw) return pass_through(item, at);
    // 3. The expansion of a function, impl block or module, also as a macro substitutes it.
    expand(wrap_invisible(*alone, span_after(next_span_, 5), attr_.size()), at,
           "in an invisible group");
    const size_t wrappers = figures_.wrappers, refusals = figures_.refusals;
    const TokenBuffer* out = expand(*alone, at, "");
    if (out == nullptr || item.kind != ItemKind::Function) return;
    const FnItem& fn = *again->fn();
    if (!fn.unsafe_kw && fn.body.group && !utf::compile_error_at(*out, 0) &&
        figures_.wrappers != wrappers + 1) {
      return mismatch(at, "safe function not rewritten into one wrapper");
    }
    // Attributes (`#[$meta]`), parameters' patterns and types as a macro substitutes them get the
    // same answer.
    const bool refused = figures_.refusals != refusals;
    std::vector<Range> pieces;
    for (const Attribute& a : again->attrs) {
      const uint32_t close = (*alone)[a.bracket].partner;
      if (close > a.bracket.index + 1) pieces.push_back({a.bracket.index + 1, close});
    }
    for (const Param& p : fn.params) {
      if (p.kind != Param::Kind::Typed || p.pattern.empty() || p.type.empty()) continue;
      pieces.push_back(p.pattern);
      pieces.push_back(p.type);
    }
    if (!pieces.empty()) {
      const size_t before = figures_.refusals;
      TokenBuffer substituted =
          with_invisible_groups(*alone, pieces, span_after(next_span_, 5), attr_.size());
      if (expand(substituted, at, "with invisible attributes, patterns and types") != nullptr &&
          (figures_.refusals != before) != refused) {
        return mismatch(at, refused ? "accepted once a macro substitutes its pieces"
                                    : "refused once a macro substitutes its pieces");
      }
      output_ = utf::expand_target_feature(attr_, *alone);  // `out` points at it
    }
    if (fn.unsafe_kw) {
      // A marker where no copy reads it is refused on any function.
      if (refused) return;
      // `#[target_feature(enable = "sse2")]` is 9 tokens; the item follows as it was, but for
      // `inline(always)` (an attribute, or one that a `cfg_attr` adds), which becomes `inline`.
      bool unchanged = out->is_ident(2, "target_feature");
      uint32_t i = 0, j = 9;
      for (; unchanged && i < alone->size() && j < out->size(); ++i, ++j) {
        if (is_inline_always(*alone, i) && is_plain_inline(*out, j)) {
          i += 3;
          continue;
        }
        unchanged = utf::syntax::same_content((*out)[j], (*alone)[i]);
      }
      if (!unchanged || i != alone->size() || j != out->size()) {
        mismatch(at, "unsafe fn not passed through behind #[target_feature]");
      }
      return;
    }
    uint32_t first = fn.body.items.begin, close = fn.body.items.end;
    if (first == close || utf::compile_error_at(*out, 0)) return;
    const TokenIndex origin(attr_.size() + first);
    uint32_t j = 0;
    while (j < out->size() && (*out)[j].origin != origin) ++j;
    bool kept = j + (close - first) <= out->size();
    for (uint32_t i = first; kept && i < close; ++i, ++j) {
      kept = (*out)[j].origin == TokenIndex(attr_.size() + i) &&
             utf::syntax::same_content((*out)[j], (*alone)[i]);
    }
    if (!kept) mismatch(at, "function body not kept token for token");
  }

  // 2. The item alone in a module under the attribute comes back as it was, also when a macro
  // substituted it (inside an invisible group); one with a `for_target_feature` marker, which a
  // module under `unsafe_target_feature` does not read, is refused instead.
  void pass_through(const Item& item, SpanId at) {
    for (const utf::syntax::Attribute& a : item.attrs) {
      if (utf::syntax::is_path_eq(lexed_.tokens, a.path, "for_target_feature")) {
        return refused_in_module(item, at);
      }
    }
    TokenBuffer invisible =
        wrap_invisible(*extract(lexed_.tokens, item.outer, 0), span_after(next_span_, 5), 0);
    for (const auto& [what, in] :
         {std::pair{"", wrap_in_module(lexed_.tokens, item.outer, "m", next_span_, attr_.size())},
          std::pair{" in an invisible group", wrap_in_module(invisible, {0, invisible.size()}, "m",
                                                             next_span_, attr_.size())}}) {
      TokenBuffer out = utf::expand_target_feature(attr_, in);
      bool same = out.size() == in.size();
      for (uint32_t i = 0; same && i < in.size(); ++i) {
        same = utf::syntax::same_content(out[i], in[i]) && out[i].partner == in[i].partner;
      }
      if (!same)
        return mismatch(at,
                        std::string("not passed through unchanged") + what + ":\n" + print(out));
    }
  }

  // The item alone in a module under the attribute becomes that module with one refusal.
  void refused_in_module(const Item& item, SpanId at) {
    TokenBuffer out = utf::expand_target_feature(
        attr_, wrap_in_module(lexed_.tokens, item.outer, "m", next_span_, attr_.size()));
    size_t refusals = 0;
    for (const utf::CompileErrorAt& e : utf::compile_errors(out)) {
      utf::Text value;
      if (utf::syntax::string_value(e.message->text, value) &&
          classify(value) == MessageKind::Refusal) {
        ++refusals;
      }
    }
    if (refusals != 1) mismatch(at, "marker outside a module copy not refused:\n" + print(out));
  }

  // Expands `input` (origins counted after the attribute's); returns the output unless it is wrong.
  const TokenBuffer* expand(const TokenBuffer& input, SpanId at, std::string_view what) {
    ++figures_.expansions;
    try {
      output_ = utf::expand_target_feature(attr_, input);
    } catch (const std::exception& e) {
      mismatch(at, std::string(what) + " expansion threw: " + e.what());
      return nullptr;
    }
    auto problem =
        check_output(output_, attr_, input, span_after(next_span_, 8), figures_.refusals);
    if (!problem) problem = WrapperCheck(output_, sv(attr_[0].text)).run(figures_.wrappers);
    if (problem) {
      mismatch(at, std::string(what) + (what.empty() ? "" : ": ") + *problem);
      return nullptr;
    }
    return &output_;
  }

  void mismatch(SpanId span, const std::string& what) {
    ++figures_.mismatches;
    // An error at the call site is one at the end of the input: point at the file's last token.
    if (span == SpanId::CallSite && lexed_.tokens.size() > 0)
      span = lexed_.tokens.tokens.back().span;
    const LineCol at = lexed_.at(span.location());
    std::cout << name_ << ":" << at.line << ":" << at.column << ": mismatch: " << what << "\n";
  }

  std::string name_;
  Figures& figures_;
  bool compiles_;  // the file is code the compiler accepts, not a compile-error fixture
  Lexed lexed_;
  TokenBuffer attr_;     // the feature-set literal "sse2"
  SpanId next_span_;     // the first span id no input token uses
  bool failed_ = false;  // an item list did not parse
  TokenBuffer output_;
};

// The crate a file belongs to: the root when it is a crate, else the directory just below it.
std::string crate_of(const fs::path& root, const fs::path& file) {
  if (fs::exists(root / "Cargo.toml")) return root.string();
  fs::path rel = file.lexically_relative(root);
  return rel.begin() != rel.end() && std::next(rel.begin()) != rel.end()
             ? (root / *rel.begin()).string()
             : root.string();
}

bool check_dir(const fs::path& root, const utf::dev::CorpusArgs& args, Figures& figures) {
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".rs") files.push_back(it->path());
  }
  if (ec) {
    std::cerr << "corpus_check: cannot read " << root.string() << ": " << ec.message() << "\n";
    return false;
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    std::string source = std::move(text).str();
    ++figures.files;
    figures.crates.insert(crate_of(root, file));
    FileChecker(file.string(), figures, !args.need_not_compile(file)).run(source);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const utf::dev::CorpusArgs args = utf::dev::parse_corpus_args(argc, argv);
  if (args.dirs.empty()) {
    std::cerr << "usage: corpus_check [--compile-fail DIR]... DIR...\n";
    return 2;
  }
  Figures figures;
  for (const fs::path& dir : args.dirs) {
    if (!check_dir(dir, args, figures)) return 2;
  }
  std::cout << "corpus_check: " << figures.crates.size() << " crates, " << figures.files
            << " files (" << figures.skipped << " skipped), " << figures.items << " items, "
            << figures.expansions << " expansions (" << figures.refusals << " refusals, "
            << figures.wrappers << " wrappers checked), " << figures.mismatches << " mismatches\n";
  return figures.mismatches == 0 ? 0 : 1;
}
