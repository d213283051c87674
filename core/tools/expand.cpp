// expand: shows what `#[unsafe_target_feature(...)]` and `#[unsafe_target_feature_specialize(...)]`
// make of a Rust source file.
//
//   expand [--check] [--no-rustfmt] [FILE]      (no FILE, or `-`: standard input)
//
// The file is lexed with the core lexer; every item carrying one of the two attributes is handed
// to its entry exactly as the compiler would hand it over (the attribute's arguments, the item
// without that attribute), and the output takes the item's place. Output items that carry the
// attributes again (stacked attributes) are expanded in further passes. The result is printed
// through rustfmt when it is on PATH, else laid out by a small printer of its own. Each
// `::core::compile_error!{...}` of the result is also reported on standard error as
// `file:line:column: error: message`. `--check` prints only those errors; the exit status is 1
// when there is any, 2 when the file cannot be read or lexed, 0 otherwise.
//
// Items are found in modules, impl blocks and trait bodies with the item parser, and in function
// bodies and `const`/`static` initializers at statement starts (after `{`, `;` or a `}`).
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "compile_errors.h"
#include "entry.h"
#include "rewrite/rewrite.h"
#include "std_text.h"
#include "syntax/items.h"
#include "syntax/lexer.h"
#include "syntax/literal.h"
#include "syntax/token_buffers.h"

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#define UTF_HAVE_FORK 1
#endif

namespace {

using namespace utf::syntax;
using utf::str;
using utf::sv;

// No token: the whole buffer as a scope, or no token printed yet.
constexpr uint32_t kNone = UINT32_MAX;

constexpr int kMaxPasses = 64;

struct Options {
  bool check = false;
  bool rustfmt = true;
  std::string path = "-";
};

// Everything token texts point into lives here for the whole run.
struct Session {
  std::string name;  // the file name used in messages
  std::string source;
  Lexed lexed;                      // source tokens, doc comment texts and the span table
  std::deque<TokenBuffer> outputs;  // every entry's output: texts it created live in its arena
  TokenBuffer current;              // the file as expanded so far

  std::string where(SpanId span) const {
    const LineCol at = lexed.at(span);
    return name + ":" + std::to_string(at.line) + ":" + std::to_string(at.column);
  }
};

// ---- Token buffers ------------------------------------------------------------------------------

void append(TokenBuffer& to, const TokenBuffer& from, uint32_t begin, uint32_t end) {
  to.tokens.append(from.tokens.begin() + begin, from.tokens.begin() + end);
}

// ---- Finding the annotated items ----------------------------------------------------------------

// An item to expand: its tokens and the attribute that selects the entry.
struct Match {
  Range outer;
  Attribute attr;
  bool specialize = false;
};

// The first attribute of `item` naming one of the two entries; sets `specialize` for the second.
const Attribute* target_attribute(const TokenBuffer& b, const Item& item, bool& specialize) {
  for (const Attribute& a : item.attrs) {
    for (std::string_view prefix : {"", "unsafe_target_feature::"}) {
      std::string plain = std::string(prefix) + "unsafe_target_feature";
      specialize = is_path_eq(b, a.path, str(plain + "_specialize"));
      if (specialize || is_path_eq(b, a.path, str(plain))) return &a;
    }
  }
  return nullptr;
}

// Walks a buffer for the outermost annotated items, without recursion: module, impl and trait
// bodies are item lists for the item parser; function bodies and initializers are blocks scanned
// for items at statement starts.
class Finder {
 public:
  explicit Finder(const TokenBuffer& b) : b_(b) {}

  std::vector<Match> run() {
    scopes_.push_back(kNone);
    while (!scopes_.empty() || !blocks_.empty()) {
      if (!scopes_.empty()) {
        uint32_t open = scopes_.back();
        scopes_.pop_back();
        scan_scope(open);
      } else {
        uint32_t open = blocks_.back();
        blocks_.pop_back();
        scan_block(open);
      }
    }
    std::sort(found_.begin(), found_.end(),
              [](const Match& x, const Match& y) { return x.outer.begin < y.outer.begin; });
    return std::move(found_);
  }

  // Item lists the parser gave up on: where, and why.
  const std::vector<Error>& failures() const { return failures_; }

 private:
  // The items of the whole buffer (`open` is kNone) or of a body group, after inner attributes.
  void scan_scope(uint32_t open) {
    Cursor c =
        open == kNone ? Cursor::top_level(b_, 0, b_.size()) : Cursor::inside(b_, TokenIndex(open));
    parse_attributes(c, true);
    while (!c.end()) {
      auto item = parse_item(c);
      if (!item) return failures_.push_back(item.error());
      visit(*item);
    }
  }

  // Items at statement starts of a group; every nested group is scanned in turn.
  void scan_block(uint32_t open) {
    bool statements = b_.is_open(open, Delim::Brace);
    bool at_start = statements;
    Cursor c = Cursor::inside(b_, TokenIndex(open));
    while (!c.end()) {
      uint32_t i = c.pos();
      if (at_start && b_.is_punct(i, '#')) {
        if (try_item(c)) continue;
        at_start = false;  // attributes of a statement or expression
        continue;
      }
      if (b_[i].kind == TokenKind::Open) blocks_.push_back(i);
      at_start = statements && (b_.is_punct(i, ';') || b_.is_open(i, Delim::Brace));
      c = c.tree().rest;
    }
  }

  // At a run of attributes in a block: parses the item when one of them is ours and moves past
  // it; otherwise moves past the attributes and returns false.
  bool try_item(Cursor& c) {
    Cursor attrs = c;
    parse_attributes(attrs, true);  // inner attributes of the block stay where they are
    if (attrs.pos() != c.pos()) {
      c = attrs;
      return true;
    }
    Item probe;
    probe.attrs = parse_attributes(attrs, false);
    bool specialize = false;
    if (probe.attrs.empty() || !target_attribute(b_, probe, specialize)) {
      if (attrs.pos() == c.pos()) attrs = attrs.tree().rest;  // a lone `#`
      c = attrs;
      return false;
    }
    Cursor item_cursor = c;
    auto item = parse_item(item_cursor);
    if (!item) {
      c = attrs;
      return false;
    }
    visit(*item);
    c = item_cursor;
    return true;
  }

  // Records an annotated item, or queues the bodies of an item without the attributes.
  void visit(const Item& item) {
    bool specialize = false;
    if (const Attribute* a = target_attribute(b_, item, specialize)) {
      found_.push_back(Match{item.outer, *a, specialize});
      return;
    }
    switch (item.kind) {
      case ItemKind::Function:
        blocks_.push_back(item.fn()->body.group.index);
        return;
      case ItemKind::Impl:
        scopes_.push_back(item.impl()->body.group.index);
        return;
      case ItemKind::Module:
        if (item.mod()->body.group) scopes_.push_back(item.mod()->body.group.index);
        return;
      case ItemKind::Other:
      case ItemKind::Raw:
        return visit_other(item);
    }
  }

  // Trait bodies are item lists; `const` and `static` initializers may hold blocks.
  void visit_other(const Item& item) {
    uint32_t kw = item.head;
    if (b_.is_ident(kw, "auto")) ++kw;
    uint32_t last = item.range.end - 1;
    if (b_.is_ident(kw, "trait") && b_[last].kind == TokenKind::Close &&
        b_[last].delim == Delim::Brace) {
      scopes_.push_back(b_[last].partner);
    } else if (b_.is_ident(kw, "const") || b_.is_ident(kw, "static")) {
      for (uint32_t i = kw; i < item.range.end; i = b_.next(i)) {
        if (b_[i].kind == TokenKind::Open) blocks_.push_back(i);
      }
    }
  }

  const TokenBuffer& b_;
  std::vector<uint32_t> scopes_;  // Open tokens of item lists; kNone for the whole buffer
  std::vector<uint32_t> blocks_;  // Open tokens of groups to scan for statement items
  std::vector<Match> found_;
  std::vector<Error> failures_;
};

// ---- Expansion ----------------------------------------------------------------------------------

// Gives tokens the entry made at the call site the span of the attribute's `#`, so that they
// (and errors on them) point at the attribute in the file. A span with call-site resolution is
// taken for the location it names: the viewer prints text, where resolution plays no part.
void relocate_call_site(TokenBuffer& out, SpanId site) {
  for (Token& t : out.tokens) {
    t.span = t.span.location();
    t.group_span = t.group_span.location();
    if (t.span == SpanId::CallSite) t.span = site;
    if (t.group_span == SpanId::CallSite) t.group_span = site;
  }
}

// Runs the entry for one item and returns its output, kept alive in the session.
const TokenBuffer& expand_one(Session& s, const Match& m) {
  const TokenBuffer& b = s.current;
  const Attribute& a = m.attr;
  if (a.form != Attribute::Form::Path && a.form != Attribute::Form::List) {
    return s.outputs.emplace_back(utf::rewrite::error_output(
        make_error(b[a.pound].span, "the attribute takes its arguments in a group: #[name(...)]")));
  }
  TokenBuffer attr, item;
  if (a.form == Attribute::Form::List) append(attr, b, a.args.index + 1, b[a.args].partner);
  link_as_input(attr, 0);
  append(item, b, m.outer.begin, a.range().begin);
  append(item, b, a.range().end, m.outer.end);
  link_as_input(item, attr.size());
  TokenBuffer out =
      m.specialize ? utf::expand_specialize(attr, item) : utf::expand_target_feature(attr, item);
  relocate_call_site(out, b[a.pound].span);
  return s.outputs.emplace_back(std::move(out));
}

// Replaces every matched item of the current buffer with its expansion.
void splice(Session& s, const std::vector<Match>& matches) {
  TokenBuffer next;
  uint32_t pos = 0;
  for (const Match& m : matches) {
    append(next, s.current, pos, m.outer.begin);
    const TokenBuffer& out = expand_one(s, m);
    append(next, out, 0, out.size());
    pos = m.outer.end;
  }
  append(next, s.current, pos, s.current.size());
  link_as_input(next, 0);
  s.current = std::move(next);
}

// Expands until no annotated item is left; returns the item lists the last walk could not parse.
std::vector<Error> expand_all(Session& s) {
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    Finder finder(s.current);
    std::vector<Match> matches = finder.run();
    if (matches.empty()) return finder.failures();
    splice(s, matches);
  }
  std::cerr << s.name << ": warning: stopped after " << kMaxPasses
            << " passes; some attributes may be left unexpanded\n";
  return {};
}

// ---- Reporting ----------------------------------------------------------------------------------

// Prints each compile error of the result; returns how many there are.
int report_errors(const Session& s) {
  int count = 0;
  const TokenBuffer& b = s.current;
  for (const utf::CompileErrorAt& e : utf::compile_errors(b)) {
    std::string_view text = sv(e.message->text);
    utf::Text value;
    const std::string message(string_value(str(text), value) ? sv(value) : text);
    std::cerr << s.where(b[e.start].span) << ": error: " << message << "\n";
    ++count;
  }
  return count;
}

// ---- Layout -------------------------------------------------------------------------------------

bool is_keyword(std::string_view w) {
  static constexpr std::string_view kWords[] = {
      "as",     "async",  "break", "const", "continue", "dyn",    "else",   "enum",
      "extern", "for",    "if",    "impl",  "in",       "let",    "loop",   "match",
      "mod",    "move",   "mut",   "ref",   "return",   "static", "struct", "trait",
      "type",   "unsafe", "use",   "where", "while",    "yield"};
  for (std::string_view k : kWords) {
    if (w == k) return true;
  }
  return false;
}

// Two characters that would lex as (part of) one operator when written side by side.
bool forms_operator(char a, char b) {
  static constexpr std::string_view kPairs[] = {"::", "->", "=>", "==", "!=", "<=", ">=", "&&",
                                                "||", "+=", "-=", "*=", "/=", "%=", "^=", "&=",
                                                "|=", "<<", ">>", "..", ".=", "//", "/*"};
  for (std::string_view p : kPairs) {
    if (p[0] == a && p[1] == b) return true;
  }
  return false;
}

// Lays a token buffer out as readable source: one statement, item or attribute a line in blocks,
// four spaces per brace level, and spacing by the role of each token. Invisible groups print
// their contents only. The text lexes back to the same tokens.
class Printer {
 public:
  explicit Printer(const TokenBuffer& b) : b_(b) { frames_.push_back(Frame{Delim::None, true}); }

  std::string run() {
    for (uint32_t i = 0; i < b_.size(); ++i) {
      const Token& t = b_[i];
      bool invisible =
          (t.kind == TokenKind::Open || t.kind == TokenKind::Close) && t.delim == Delim::None;
      if (!invisible) print(i);
    }
    out_ += '\n';
    return std::move(out_);
  }

 private:
  struct Frame {
    Delim delim;
    bool block;              // contents laid out a statement a line
    bool commas = false;     // a block of comma-separated elements (fields, arms): one a line
    bool attribute = false;  // the brackets of an attribute
    int angles = 0;          // generic brackets open here
    bool closure = false;    // between a closure's parameter bars
  };
  // How a token relates to its neighbours.
  enum class Role : uint8_t {
    Operand,
    Keyword,
    Binary,
    Unary,
    Separator,
    Dot,
    Generic,
    GenericEnd,
    Tight
  };

  // The next token that prints, from `i`.
  uint32_t visible(uint32_t i) const {
    while (i < b_.size() && (b_[i].kind == TokenKind::Open || b_[i].kind == TokenKind::Close) &&
           b_[i].delim == Delim::None) {
      ++i;
    }
    return i;
  }
  bool prev_is(char c) const { return prev_ != kNone && b_.is_punct(prev_, c); }
  bool prev_ends_operand() const {
    return prev_ != kNone && (role_ == Role::Operand || role_ == Role::GenericEnd);
  }
  bool prev_is_name() const {
    return prev_ != kNone && b_[prev_].kind == TokenKind::Ident && role_ == Role::Operand;
  }
  // A group or path may follow the previous token without a space: a call, index or path.
  bool prev_takes_suffix() const {
    if (prev_ == kNone) return false;
    const Token& p = b_[prev_];
    bool lifetime = prev2_ != kNone && b_.is_punct(prev2_, '\'');
    if (p.kind == TokenKind::Ident) return !lifetime && (!is_keyword(sv(p.text)) || p.text == "fn");
    if (p.kind == TokenKind::Close) return p.delim != Delim::Brace;
    return role_ == Role::GenericEnd;
  }
  // `<` opens generic arguments after a type-like name, `::`, a declaring keyword and its name,
  // or where an operand is expected (a qualified path).
  bool opens_generics() const {
    if (prev_ == kNone || !prev_ends_operand()) return true;
    const Token& p = b_[prev_];
    if (p.kind != TokenKind::Ident) return false;
    size_t first = sv(p.text).find_first_not_of('_');
    bool type_like =
        first != std::string_view::npos && p.text[first] >= 'A' && p.text[first] <= 'Z';
    if (type_like || p.text == "impl" || p.text == "for") return true;
    for (std::string_view kw : {"fn", "struct", "enum", "trait", "type", "union", "impl"}) {
      if (prev2_ != kNone && b_.is_ident(prev2_, str(kw))) return true;
    }
    return false;
  }

  // `1` glued to `.` lexes as a float unless another `.` or an identifier follows.
  bool float_ahead(uint32_t next) const {
    const Token& p = b_[prev_];
    if (p.kind != TokenKind::Literal || p.text.empty() || p.text[0] < '0' || p.text[0] > '9')
      return false;
    return next >= b_.size() || !(b_.is_punct(next, '.') || b_[next].kind == TokenKind::Ident);
  }

  // The role of punct `t` at `i`, and whether it sticks to the token before it.
  Role punct_role(uint32_t i, bool& glue_before) {
    const Token& t = b_[i];
    Frame& f = frames_.back();
    bool continues = prev_ != kNone && b_[prev_].kind == TokenKind::Punct && b_[prev_].joint &&
                     forms_operator(b_[prev_].ch, t.ch);
    glue_before = continues;
    if (continues && !(t.ch == '>' && role_ == Role::GenericEnd) &&
        !(t.ch == '<' && role_ == Role::Generic)) {
      return role_;
    }
    uint32_t next = visible(i + 1);
    switch (t.ch) {
      case ',':
      case ';':
        glue_before = true;
        return Role::Separator;
      case ':':
        if (t.joint && next < b_.size() && b_.is_punct(next, ':')) {
          glue_before = prev_takes_suffix();
          return Role::Tight;
        }
        glue_before = true;
        return Role::Separator;
      case '.':
        glue_before = prev_ends_operand() && !float_ahead(next);
        return Role::Dot;
      case '?':
        glue_before = prev_ends_operand();
        return glue_before ? Role::Operand : Role::Unary;
      case '\'':
      case '#':
      case '$':
        return Role::Tight;
      case '!':
        if (prev_is_name() && next < b_.size() && b_[next].kind != TokenKind::Punct) {
          glue_before = true;  // a macro invocation
          return b_[next].kind == TokenKind::Open ? Role::Tight : Role::Binary;
        }
        if (prev_is('#')) return Role::Tight;
        return prev_ends_operand() ? Role::Binary : Role::Unary;
      case '<':
        if (!opens_generics()) return Role::Binary;
        ++f.angles;
        glue_before =
            glue_before || prev_is(':') || (prev_ != kNone && b_[prev_].kind == TokenKind::Ident);
        return Role::Generic;
      case '>':
        if (f.angles == 0) return Role::Binary;
        --f.angles;
        glue_before = true;
        return Role::GenericEnd;
      case '|':
        if (f.closure) {
          f.closure = false;
          glue_before = true;
          return Role::Binary;
        }
        if (prev_ends_operand() || prev_is_keyword_other_than("move")) return Role::Binary;
        if (t.joint && next < b_.size() && b_.is_punct(next, '|')) return Role::Binary;  // `||`
        f.closure = true;
        return Role::Unary;
      case '&':
      case '*':
      case '-':
        if (t.ch == '-' && t.joint && next < b_.size() && b_.is_punct(next, '>'))
          return Role::Binary;
        return prev_ends_operand() ? Role::Binary : Role::Unary;
      default:
        return Role::Binary;
    }
  }
  bool prev_is_keyword_other_than(std::string_view w) const {
    return prev_ != kNone && role_ == Role::Keyword && b_[prev_].text != str(w);
  }

  // Brace groups holding statements, items, attributes or match arms are laid out as blocks;
  // match arms, and attributed fields or variants, take one line each.
  void classify_brace(uint32_t open, bool& block, bool& commas) const {
    bool semicolon = false, braces = false, arms = false, attributes = false;
    for (uint32_t i = open + 1; i < b_[open].partner; i = b_.next(i)) {
      semicolon = semicolon || b_.is_punct(i, ';');
      braces = braces || b_.is_open(i, Delim::Brace);
      attributes = attributes || b_.is_punct(i, '#');
      arms = arms || (b_.is_punct(i, '=') && b_[i].joint && b_.is_punct(i + 1, '>'));
    }
    block = semicolon || braces || attributes || arms;
    commas = arms || (attributes && !semicolon && !braces);
  }

  // A closing brace ends a statement unless the statement goes on after it.
  bool ends_statement(uint32_t close) const {
    uint32_t n = visible(close + 1);
    if (n >= b_.size()) return true;
    const Token& t = b_[n];
    if (t.kind == TokenKind::Close) return true;
    if (t.kind == TokenKind::Punct)
      return !(t.ch == ',' || t.ch == ';' || t.ch == '.' || t.ch == '?');
    return !(t.kind == TokenKind::Ident && (t.text == "else" || t.text == "as"));
  }

  void write(std::string_view text, bool space) {
    if (newline_) {
      if (!out_.empty()) out_ += blank_ ? "\n\n" : "\n";
      out_.append(4 * static_cast<size_t>(indent_), ' ');
    } else if (space && !out_.empty()) {
      out_ += ' ';
    }
    newline_ = blank_ = false;
    out_ += text;
  }

  void print(uint32_t i) {
    const Token& t = b_[i];
    bool glue_before = glue_next_;
    Role role = Role::Operand;
    bool glue_after = false;
    switch (t.kind) {
      case TokenKind::Ident:
        role = is_keyword(sv(t.text)) ? Role::Keyword : Role::Operand;
        break;
      case TokenKind::Literal:
        break;
      case TokenKind::Punct: {
        if (t.ch == '#' && frames_.back().block && prev_ != kNone) newline_ = true;  // an attribute
        bool sticks = false;
        role = punct_role(i, sticks);
        glue_before = glue_before || sticks;
        uint32_t next = visible(i + 1);
        bool operator_goes_on = t.joint && next < b_.size() && b_[next].kind == TokenKind::Punct &&
                                forms_operator(t.ch, b_[next].ch);
        glue_after = operator_goes_on || role == Role::Unary || role == Role::Dot ||
                     role == Role::Generic || role == Role::Tight;
        if (prev_ != kNone && b_.is_punct(prev_, '/') && (t.ch == '/' || t.ch == '*'))
          glue_before = false;
        if (glue_next_ && !sticks && prev_ != kNone && b_[prev_].kind == TokenKind::Punct &&
            forms_operator(b_[prev_].ch, t.ch)) {
          glue_before = false;  // would merge into another operator
        }
        break;
      }
      case TokenKind::Open:
        return open(i);
      case TokenKind::Close:
        return close(i);
    }
    char ch[2] = {t.ch, 0};
    write(t.kind == TokenKind::Punct ? std::string_view(ch, 1) : sv(t.text), !glue_before);
    advance(i, role, glue_after);
    const Frame& f = frames_.back();
    if (t.kind == TokenKind::Punct && f.block && f.angles == 0 &&
        (t.ch == ';' || (t.ch == ',' && f.commas))) {
      newline_ = true;
    }
  }

  void open(uint32_t i) {
    const Token& t = b_[i];
    bool attribute =
        t.delim == Delim::Bracket &&
        (prev_is('#') || (prev_is('!') && prev2_ != kNone && b_.is_punct(prev2_, '#')));
    bool block = false, commas = false;
    if (t.delim == Delim::Brace) classify_brace(i, block, commas);
    bool glue_before = glue_next_ || (t.delim != Delim::Brace && prev_takes_suffix());
    write(t.delim == Delim::Paren ? "(" : t.delim == Delim::Bracket ? "[" : "{", !glue_before);
    frames_.push_back(Frame{t.delim, block, commas, attribute});
    if (block) {
      ++indent_;
      newline_ = true;
    }
    bool empty = visible(i + 1) == t.partner;
    advance(i, Role::Separator, t.delim != Delim::Brace || empty);
  }

  void close(uint32_t i) {
    const Token& t = b_[i];
    Frame f = frames_.back();
    if (frames_.size() > 1) frames_.pop_back();
    if (f.block) {
      --indent_;
      newline_ = true;
    }
    write(t.delim == Delim::Paren     ? ")"
          : t.delim == Delim::Bracket ? "]"
                                      : "}",
          !glue_next_ && t.delim == Delim::Brace);
    advance(i, Role::Operand, false);
    const Frame& parent = frames_.back();
    if (parent.block && (f.attribute || (t.delim == Delim::Brace && ends_statement(i)))) {
      newline_ = true;
      blank_ = t.delim == Delim::Brace && indent_ == 0;
    }
  }

  void advance(uint32_t i, Role role, bool glue_after) {
    prev2_ = prev_;
    prev_ = i;
    role_ = role;
    glue_next_ = glue_after;
  }

  const TokenBuffer& b_;
  std::vector<Frame> frames_;
  std::string out_;
  int indent_ = 0;
  bool newline_ = false;                   // start a new line before the next token
  bool blank_ = false;                     // and leave an empty line
  bool glue_next_ = false;                 // no space before the next token
  uint32_t prev_ = kNone, prev2_ = kNone;  // the last two printed tokens
  Role role_ = Role::Separator;            // the role of `prev_`
};

// ---- rustfmt ------------------------------------------------------------------------------------

#ifdef UTF_HAVE_FORK
// Formats `text` with rustfmt; nothing when rustfmt is missing or rejects the text.
std::optional<std::string> run_rustfmt(const std::string& text) {
  int to_child[2], from_child[2];
  if (pipe(to_child) != 0) return std::nullopt;
  if (pipe(from_child) != 0) {
    close(to_child[0]);
    close(to_child[1]);
    return std::nullopt;
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1], null}) {
      if (fd > 2) close(fd);
    }
    execlp("rustfmt", "rustfmt", "--edition", "2021", "--emit", "stdout",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  std::string result;
  if (pid > 0) {
    // rustfmt reads all of its input before it writes, so writing first cannot deadlock.
    std::signal(SIGPIPE, SIG_IGN);
    for (size_t done = 0; done < text.size();) {
      ssize_t n = write(to_child[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(to_child[1]);
    char chunk[65536];
    for (ssize_t n; (n = read(from_child[0], chunk, sizeof chunk)) > 0;)
      result.append(chunk, static_cast<size_t>(n));
  } else {
    close(to_child[1]);
  }
  close(from_child[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || result.empty()) return std::nullopt;
  return result;
}
#else
std::optional<std::string> run_rustfmt(const std::string&) { return std::nullopt; }
#endif

// ---- Command line -------------------------------------------------------------------------------

constexpr std::string_view kUsage =
    "usage: expand [--check] [--no-rustfmt] [FILE]\n"
    "  Expands #[unsafe_target_feature(...)] and #[unsafe_target_feature_specialize(...)] in a\n"
    "  Rust file (standard input without FILE or with -) and prints the result.\n"
    "  --check       print only the errors; exit 1 when there is any\n"
    "  --no-rustfmt  do not format the result with rustfmt\n";

std::optional<Options> parse_options(int argc, char** argv) {
  Options o;
  bool have_path = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else if (arg == "--check") {
      o.check = true;
    } else if (arg == "--no-rustfmt") {
      o.rustfmt = false;
    } else if ((arg.size() > 1 && arg[0] == '-') || have_path) {
      return std::nullopt;
    } else {
      o.path = arg;
      have_path = true;
    }
  }
  return o;
}

bool read_input(const std::string& path, std::string& text) {
  std::ostringstream buffer;
  if (path == "-") {
    buffer << std::cin.rdbuf();
  } else {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    buffer << file.rdbuf();
  }
  text = std::move(buffer).str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Options> options = parse_options(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }
  Session s;
  s.name = options->path == "-" ? "<stdin>" : options->path;
  if (!read_input(options->path, s.source)) {
    std::cerr << "expand: cannot read " << s.name << "\n";
    return 2;
  }
  s.lexed = lex(s.source);
  if (s.lexed.error) {
    const LexError& e = *s.lexed.error;
    std::cerr << s.name << ":" << e.at.line << ":" << e.at.column << ": " << e.message << "\n";
    return 2;
  }
  s.current.tokens =
      s.lexed.tokens.tokens;  // copies: texts still view the source and the lexer's arena
  link_as_input(s.current, 0);

  for (const Error& e : expand_all(s)) {
    std::cerr << s.where(e.start)
              << ": warning: items from here to the end of their scope are not searched: "
              << e.message.view() << "\n";
  }
  int errors = report_errors(s);
  if (!options->check) {
    std::string text = Printer(s.current).run();
    std::optional<std::string> formatted;
    if (options->rustfmt) formatted = run_rustfmt(text);
    std::cout << (formatted ? *formatted : text);
  }
  return errors > 0 ? 1 : 0;
}
