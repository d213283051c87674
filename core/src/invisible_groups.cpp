// Parentheses that keep the grouping of invisible groups at the levels the caller rebuilds; see
// parenthesize_invisible_groups in exchange.h.
//
// The compiler's parser reads an invisible group that a macro returns as if its delimiters were not
// there, even a clone of an input group; only an invisible group inside a group that travels as a
// reference, an exact clone of an input group, keeps the compiler's own delimiters. The caller
// rebuilds every level of the output except the contents of such clones, so every invisible group
// the encoder visits, in full or as a reference, loses its grouping unless it gets parentheses.
// It gets them where a neighbouring token binds tighter than its contents would and the contents
// are more than an atom; parentheses are valid around every such expression, type and pattern.
#include "base/list.h"
#include "base/str.h"
#include "exchange.h"
#include "syntax/cursor.h"

namespace utf::exchange {
namespace {

using syntax::Delim;
using syntax::Token;
using syntax::TokenBuffer;
using syntax::TokenKind;

enum class InvisibleContents : uint8_t {
  Atom,             // nothing, one token tree, a lifetime, a path, an item: left as it is
  NegativeLiteral,  // `-1`: only a method call or field access after it binds tighter
  Compound,         // anything else: an expression, type or pattern of several parts
};

// The trees at `c` are a path: an optional `::`, then identifiers with optional generic arguments
// (`<...>` or `::<...>`) joined by `::`.
bool is_plain_path(syntax::Cursor c) {
  take(c, c.path_sep());
  while (take(c, c.ident())) {
    const bool sep = static_cast<bool>(take(c, c.path_sep()));
    if (c.punct('<')) {
      const syntax::Step args = c.angle_args();
      if (!args) return false;
      c = args.rest;
      if (c.end()) return true;
      if (!take(c, c.path_sep())) return false;
    } else if (!sep) {
      return c.end();
    }
  }
  return false;
}

// The trees at `c`, at least one, are an item, a statement or a visibility (they start with an
// attribute or a keyword that begins no expression, type or pattern): no operand, and parentheses
// around them are invalid.
bool is_item_or_visibility(const syntax::Cursor& c) {
  if (c.punct('#')) return true;
  const syntax::Step keyword = c.ident();
  if (!keyword) return false;
  constexpr Str kAlways[] = {"pub",  "struct", "enum", "trait",       "mod",   "use",
                             "type", "static", "let",  "macro_rules", "extern"};
  const Str word = c.buffer()[keyword.token].text;
  for (Str always : kAlways) {
    if (word == always) return true;
  }
  const syntax::Cursor next = keyword.rest;
  if (word == "fn" || word == "const" || word == "unsafe" || word == "union") {
    return static_cast<bool>(next.ident());
  }
  if (word == "async") return next.ident("fn") || next.ident("unsafe");
  if (word == "impl") {  // an impl block ends with its body; an `impl Trait` type never does
    const syntax::Range r = c.rest();
    return c.buffer()[r.last()].kind == TokenKind::Close &&
           c.buffer()[r.last()].delim == Delim::Brace;
  }
  return false;
}

// The step read a leaf of kind `kind`.
bool is_leaf(const syntax::Step& s, TokenKind kind) {
  return s && s.rest.buffer()[s.token].kind == kind;
}

// What the invisible group opened at `open` holds, looking through invisible groups nested in it.
InvisibleContents invisible_contents(const TokenBuffer& b, syntax::TokenIndex open) {
  const syntax::Cursor c = syntax::Cursor::over(b, syntax::look_through(b, b.tree(open)));
  const syntax::Step first = c.tree();
  if (!first || first.rest.end()) return InvisibleContents::Atom;
  const syntax::Step second = first.rest.tree();
  if (second.rest.end()) {  // two tokens: `'a` or `-1`
    if (c.punct('\'') && is_leaf(second, TokenKind::Ident)) return InvisibleContents::Atom;
    if (c.punct('-') && is_leaf(second, TokenKind::Literal)) {
      return InvisibleContents::NegativeLiteral;
    }
  }
  return is_item_or_visibility(c) || is_plain_path(c) ? InvisibleContents::Atom
                                                      : InvisibleContents::Compound;
}

// The length of the operator at the start of `s`, a run of glued punctuation characters.
size_t operator_length(Str s) {
  constexpr Str kLong[] = {
      "<<=", ">>=", "...", "..=", "::", "->", "=>", "==", "!=", "<=", ">=", "&&",
      "||",  "+=",  "-=",  "*=",  "/=", "%=", "^=", "&=", "|=", "<<", ">>", ".."};
  for (Str op : kLong) {
    if (s.substr(0, op.size()) == op) return op.size();
  }
  return 1;
}

// Operators that separate rather than bind: what stands beside them is a whole expression, type
// or pattern either way.
bool is_separator(Str op) {
  constexpr Str kSeparators[] = {",",  ";",  ":",  "=",  "=>", "->",  "+=",  "-=", "*=",
                                 "/=", "%=", "^=", "&=", "|=", "<<=", ">>=", "#",  "$"};
  for (Str separator : kSeparators) {
    if (op == separator) return true;
  }
  return false;
}

// What the token trees before a position of one scope bind, read forward one tree at a time:
// whether the last of them binds tighter than a compound after it would (an operator, `as`, or a
// reference or pointer type's `&mut`, `&'a`, `*const`, `*mut`).
class Preceding {
 public:
  // The next token tree of the scope: a leaf, or a group's Open.
  void add(const Token& t) {
    if (t.kind != TokenKind::Punct) {
      run_.clear();
    } else {
      if (!is_kind(last(0), TokenKind::Punct) || !last(0)->joint) run_.clear();
      run_.push(t.ch);
    }
    for (size_t k = kWindow - 1; k > 0; --k) window_[k] = window_[k - 1];
    window_[0] = &t;
  }

  bool binds() const {
    size_t k = 0;  // the trees before the qualifiers
    bool qualified = false;
    if (is_ident(last(k), "mut") || is_ident(last(k), "const")) {
      ++k;
      qualified = true;
    }
    if (is_kind(last(k), TokenKind::Ident) && is_punct(last(k + 1), '\'') && last(k + 1)->joint) {
      k += 2;
      qualified = true;
    }
    if (qualified) return is_punct(last(k), '&') || is_punct(last(k), '*');
    if (is_ident(last(0), "as")) return true;
    return is_kind(last(0), TokenKind::Punct) && !is_separator(run_.last_operator());
  }

 private:
  // A run of glued punctuation characters split into operators as it grows, each the longest one
  // that starts where the previous ended: an operator has at most three characters, so three
  // pending ones decide the next operator.
  class Run {
   public:
    void clear() { pending_size_ = last_size_ = 0; }
    void push(char c) {
      pending_[pending_size_++] = c;
      if (pending_size_ < kMaxOperator) return;
      last_size_ = operator_length({pending_, pending_size_});
      for (size_t i = 0; i < last_size_; ++i) last_[i] = pending_[i];
      for (size_t i = last_size_; i < pending_size_; ++i) pending_[i - last_size_] = pending_[i];
      pending_size_ -= last_size_;
    }
    // The run's last operator.
    Str last_operator() const {
      Str rest(pending_, pending_size_);
      if (rest.empty()) return {last_, last_size_};
      for (size_t len = operator_length(rest); len < rest.size(); len = operator_length(rest)) {
        rest.remove_prefix(len);
      }
      return rest;
    }

   private:
    static constexpr size_t kMaxOperator = 3;
    char pending_[kMaxOperator] = {};  // the characters after the operators split off so far
    char last_[kMaxOperator] = {};     // the last operator split off
    size_t pending_size_ = 0;
    size_t last_size_ = 0;
  };

  static constexpr size_t kWindow = 4;  // `&'a mut` and the group after it
  const Token* last(size_t k) const { return k < kWindow ? window_[k] : nullptr; }
  static bool is_kind(const Token* t, TokenKind kind) { return t != nullptr && t->kind == kind; }
  static bool is_ident(const Token* t, Str word) {
    return is_kind(t, TokenKind::Ident) && t->text == word;
  }
  static bool is_punct(const Token* t, char c) {
    return is_kind(t, TokenKind::Punct) && t->ch == c;
  }

  const Token* window_[kWindow] = {};
  Run run_;  // the run of glued punctuation that ends the trees
};

// An operator's characters, held by value.
struct Operator {
  char chars[3] = {};
  size_t size = 0;
  Str text() const { return {chars, size}; }
};

// The operator at `c`, empty when no punctuation is there.
Operator next_operator(syntax::Cursor c) {
  Operator run;
  while (run.size < sizeof run.chars) {
    const syntax::Step s = c.tree();
    if (!is_leaf(s, TokenKind::Punct)) break;
    const Token& t = c.buffer()[s.token];
    run.chars[run.size++] = t.ch;
    if (!t.joint) break;
    c = s.rest;
  }
  if (run.size != 0) run.size = operator_length(run.text());
  return run;
}

// Whether the token tree at `c`, after a group, binds tighter than a compound would: an operator,
// `as`, or a call's or index's group.
bool binds_after(const syntax::Cursor& c) {
  return c.ident("as") || c.group(Delim::Paren) || c.group(Delim::Bracket) ||
         (is_leaf(c.tree(), TokenKind::Punct) && !is_separator(next_operator(c).text()));
}

// Whether the invisible group at `group` needs parentheses, with `before` the trees of its scope
// in front of it.
bool needs_parentheses(const syntax::Step& group, const Preceding& before) {
  switch (invisible_contents(group.rest.buffer(), group.token)) {
    case InvisibleContents::Atom:
      return false;
    case InvisibleContents::NegativeLiteral:
      return next_operator(group.rest).text() == ".";
    case InvisibleContents::Compound:
      break;
  }
  return before.binds() || binds_after(group.rest);
}

// A created parenthesis token, its spans at `at` with call-site resolution (so that the compiler's
// lint on unneeded parentheses, which skips macro-made ones, stays quiet).
Token created_paren(TokenKind kind, syntax::SpanId at) {
  const syntax::SpanId span = syntax::call_site_at(at);
  return kind == TokenKind::Open ? Token::open(Delim::Paren, span, span)
                                 : Token::close(Delim::Paren, span, span);
}

}  // namespace

void parenthesize_invisible_groups(TokenBuffer& out) {
  List<uint32_t> wrap;  // the Opens to wrap, in order
  struct Scope {
    syntax::Cursor at;
    Preceding before;  // the trees of the scope before `at`
  };
  List<Scope> scopes{{syntax::Cursor::top_level(out, 0, out.size()), {}}};
  while (!scopes.empty()) {
    Scope& scope = scopes.back();
    if (scope.at.end()) {
      scopes.pop_back();
      continue;
    }
    const uint32_t at = scope.at.pos();
    const Token& t = out[at];
    // A group whose partners are broken is left for the encoder to report.
    if (t.kind == TokenKind::Open &&
        (t.partner <= at || t.partner >= scope.at.rest().end || out[t.partner].partner != at)) {
      return;
    }
    const syntax::Step tree = scope.at.tree();
    if (scope.at.invisible() && needs_parentheses(tree, scope.before)) wrap.push_back(at);
    scope.before.add(t);
    scope.at = tree.rest;
    // The contents of a group that travels as a reference keep their grouping.
    if (t.kind == TokenKind::Open && !t.origin) {
      scopes.push_back({syntax::Cursor::inside(out, tree.token), {}});
    }
  }
  if (wrap.empty()) return;

  const uint32_t n = out.size();
  List<Token> tokens;
  tokens.reserve(size_t{n} + 2 * wrap.size());
  List<uint32_t> pending;  // Close indices of wrapped groups, innermost last
  size_t next = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (next < wrap.size() && wrap[next] == i) {
      tokens.push_back(created_paren(TokenKind::Open, out[i].group_span));
      pending.push_back(out[i].partner);
      ++next;
    }
    tokens.push_back(out[i]);
    while (!pending.empty() && pending.back() == i) {
      tokens.push_back(created_paren(TokenKind::Close, out[i].group_span));
      pending.pop_back();
    }
  }
  // Partners are positions: link them again.
  List<uint32_t> open;
  for (uint32_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind == TokenKind::Open) {
      open.push_back(i);
    } else if (tokens[i].kind == TokenKind::Close && !open.empty()) {
      tokens[i].partner = open.back();
      tokens[open.back()].partner = i;
      open.pop_back();
    }
  }
  out.tokens = utf::move(tokens);
}

}  // namespace utf::exchange
