// The token builder: assembles an output token buffer that reads like the code it makes.
//
//   b.punct('#').bracket([&] { b.ident("inline").paren([&] { b.ident("always"); }); });
//
// Tokens the builder makes carry the span given (the call site by default). Copied tokens keep
// their text, span and `origin`, so a copied group can travel back to the compiler as a reference
// to the input group. Identifier and literal texts given as views must outlive the output.
//
// One append changes the token before it: a new punctuation character after a copied one that
// was glued to its input neighbour unglues the copy (and drops its origin), since the compiler
// would otherwise join the two into one operator that has lost the input's span.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/list.h"
#include "base/str.h"
#include "syntax/token.h"

namespace utf::syntax {

// How a builder holds the groups it copies whole.
enum class CopiedGroups : uint8_t {
  // Every token of the group: for output that is read again (printed, checked).
  Whole,
  // A copied parenthesis, brace or bracket group with contents becomes its two delimiters alone,
  // the `Open` marked opaque, as an input group sent without its contents is: for output that
  // goes to the caller, where such a group travels as a reference to the input group, so that its
  // contents are neither copied nor written. The `Close` keeps the origin of the input's `Close`.
  // Invisible groups stay whole: the output's own passes read their contents.
  Referenced,
};

// A builder given the list of requests of the run it writes for (`thrown_away_once`) writes
// nothing once that list says the run has asked for contents: the run's output is then thrown
// away, and the rest of the run goes on only to find every other group it needs. Marks and
// rewinds keep working, and a rewind of the requests to before the first one comes with a rewind
// of the output to a mark taken with it, so what is written again follows a whole output.
class Builder {
 public:
  explicit Builder(CopiedGroups copied = CopiedGroups::Whole,
                   const Requests* thrown_away_once = nullptr)
      : copied_(copied),
        asked_(thrown_away_once != nullptr ? &thrown_away_once->asked_count() : &kNeverAsked) {}

  Builder& ident(Str text, SpanId span = SpanId::CallSite);
  Builder& punct(char c, bool joint = false, SpanId span = SpanId::CallSite);
  Builder& colons(SpanId span = SpanId::CallSite);  // `::`: a joint colon, then an alone one
  Builder& literal(Str text, SpanId span = SpanId::CallSite);

  // One token tree of `in` starting at `i`.
  Builder& copy(const TokenBuffer& in, TokenIndex i) { return copy(in, in.tree(i)); }
  Builder& copy(const TokenBuffer& in, uint32_t i) { return copy(in, in.tree(TokenIndex(i))); }
  // All token trees of `in` in `r` (which must hold whole trees).
  Builder& copy(const TokenBuffer& in, Range r);
  Builder& copy(const Slice& s) { return copy(*s.buffer, s.range); }

  // A new group; `body` appends its contents.
  template <class F>
  Builder& group(Delim d, F&& body, SpanId open = SpanId::CallSite, SpanId close = SpanId::CallSite,
                 SpanId whole = SpanId::CallSite) {
    uint32_t at = begin_group(d, open, whole);
    body();
    end_group(at, close);
    return *this;
  }
  template <class F>
  Builder& paren(F&& body) {
    return group(Delim::Paren, body);
  }
  template <class F>
  Builder& brace(F&& body) {
    return group(Delim::Brace, body);
  }
  template <class F>
  Builder& bracket(F&& body) {
    return group(Delim::Bracket, body);
  }

  // A group with the delimiter and spans of the input group opened at `open`, holding new contents.
  template <class F>
  Builder& regroup(const TokenBuffer& in, TokenIndex open, F&& body) {
    const Token& o = in[open];
    return group(o.delim, body, o.span, in[o.partner].span, o.group_span);
  }

  // The token trees of `r` with edits applied: `next_edit()` gives the index where the next edit
  // starts (UINT32_MAX after the last), and `apply()` writes that edit and returns the index after
  // the tokens it replaces. A group is copied whole unless an edit lies inside it; then it is
  // rebuilt around its copied and edited contents, with a stack of open groups instead of
  // recursion, so nesting depth costs no stack.
  template <class NextEdit, class Apply>
  Builder& copy_edited(const TokenBuffer& in, Range r, NextEdit&& next_edit, Apply&& apply) {
    struct Open {
      uint32_t close;  // in the input
      uint32_t mark;   // in the output
    };
    List<Open> open;
    for (uint32_t i = r.begin; i < r.end;) {
      const uint32_t edit = next_edit();
      if (!open.empty() && i == open.back().close) {
        end_group(open.back().mark, in[i].span);
        open.pop_back();
        ++i;
      } else if (edit == i) {
        i = apply();
      } else if (in[i].kind == TokenKind::Open && edit < in[i].partner) {
        in.request_contents(TokenIndex(i));
        open.push_back({in[i].partner, begin_group(in[i].delim, in[i].span, in[i].group_span)});
        ++i;
      } else {
        copy(in, i);
        i = in.next(i);
      }
    }
    return *this;
  }

  // Makes room for `n` tokens in all (at most 2^24: it is a hint), so that a large output is not
  // copied as it grows.
  void reserve(size_t n) { out_.tokens.reserve(n < (size_t{1} << 24) ? n : size_t{1} << 24); }

  // A group opened and closed by two calls, for a walk that cannot nest lambdas: `begin_group`
  // returns the index that `end_group` takes.
  uint32_t begin_group(Delim d, SpanId open, SpanId whole);
  void end_group(uint32_t at, SpanId close);

  // A point of the output to come back to: its length, and the token before it, which the next
  // append may change (see `punct`).
  struct Mark {
    uint32_t size = 0;
    Token last;
  };
  Mark mark() const { return {out_.size(), out_.tokens.empty() ? Token() : out_.tokens.back()}; }
  // Drops everything appended since `m` was taken and restores the token before it.
  void rewind(const Mark& m) {
    out_.tokens.resize(m.size);
    if (m.size != 0) out_.tokens.back() = m.last;
  }

  const TokenBuffer& buffer() const { return out_; }
  TokenBuffer take() { return utf::move(out_); }

 private:
  // What `begin_group` returns while the output is thrown away.
  static constexpr uint32_t kNoGroup = UINT32_MAX;

  static constexpr size_t kNeverAsked = 0;

  // One load per append: the watched list's count of requests, or a zero that never changes.
  bool discarding() const { return *asked_ != 0; }

  TokenBuffer out_;
  CopiedGroups copied_;
  const size_t* asked_;
};

}  // namespace utf::syntax
