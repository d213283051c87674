// Opaque rounds: see opaque_rounds.h.
#include "opaque_rounds.h"

#include <exception>
#include <string_view>
#include <vector>

#include "entry.h"
#include "exchange.h"
#include "rewrite/names.h"
#include "std_text.h"

namespace utf::dev {

using syntax::Delim;
using syntax::Token;
using syntax::TokenBuffer;
using syntax::TokenIndex;
using syntax::TokenKind;

Sent hollow(const TokenBuffer& item, uint32_t first_origin, const std::vector<bool>& full) {
  Sent s;
  std::vector<uint32_t> index_of(item.size(), TokenIndex::None.index);
  for (uint32_t i = 0; i < item.size(); ++i) {
    Token t = item[i];
    t.origin = TokenIndex(first_origin + s.buf.size());
    index_of[i] = s.buf.size();
    s.buf.tokens.push_back(t);
    s.original.push_back(i);
    if (t.kind != TokenKind::Open || t.delim != Delim::Brace || full[i]) continue;
    const uint32_t close = item[i].partner;
    Token& open = s.buf.tokens.back();
    open.opaque = true;
    open.opens_inner_attribute =
        i + 2 < close && item.is_punct(i + 1, '#') && item.is_punct(i + 2, '!');
    open.names_nothing_generated = true;
    open.holds_no_self_or_macro = true;
    for (uint32_t j = i + 1; j < close; ++j) {
      if (item[j].kind == TokenKind::Ident &&
          rewrite::looks_generated(rewrite::unraw(item[j].text)))
        open.names_nothing_generated = false;
      if (item.is_ident(j, "Self") || item.is_punct(j, '!')) open.holds_no_self_or_macro = false;
    }
    index_of[close] = s.buf.size();
    Token end = item[close];
    end.origin = TokenIndex(first_origin + s.buf.size());
    s.buf.tokens.push_back(end);
    s.original.push_back(close);
    i = close;
  }
  for (Token& t : s.buf.tokens) {
    if (t.kind == TokenKind::Open || t.kind == TokenKind::Close) t.partner = index_of[t.partner];
  }
  return s;
}

namespace {

// `out` with every token that has an origin replaced by the input tokens it stands for.
std::vector<Token> resolve(const TokenBuffer& out, const TokenBuffer& attr, const TokenBuffer& item,
                           const std::vector<uint32_t>& original) {
  std::vector<Token> tokens;
  for (uint32_t i = 0; i < out.size();) {
    const Token& t = out[i];
    // A Close is reached only when its Open had no origin, as an Open with one jumps past its
    // partner below.
    if (!t.origin || t.kind == TokenKind::Close) {
      tokens.push_back(t);
      ++i;
      continue;
    }
    const uint32_t origin = t.origin.index;
    // Origins below `attr.size()` index the attribute, the others the item as sent. With three
    // attribute tokens, origin 8 is sent token 5, which `original` maps to the item's index. An
    // origin out of range makes `at` throw, which `run_once` turns into an error text.
    const bool in_attr = origin < attr.size();
    const TokenBuffer& from = in_attr ? attr : item;
    const uint32_t at = in_attr ? origin : original.at(origin - attr.size());
    // A reference to an Open stands for its whole group, so an opaque group expands to its full
    // contents here.
    const uint32_t last = from[at].kind == TokenKind::Open ? from[at].partner : at;
    for (uint32_t k = at; k <= last; ++k) tokens.push_back(from[k]);
    i = t.kind == TokenKind::Open ? t.partner + 1 : i + 1;
  }
  return tokens;
}

std::string describe(const Token& t) {
  switch (t.kind) {
    case TokenKind::Ident:
    case TokenKind::Literal:
      return std::string(sv(t.text));
    case TokenKind::Punct:
      return std::string(1, t.ch);
    case TokenKind::Open:
      return t.opaque ? "{ (opaque)" : "open";
    case TokenKind::Close:
      return "close";
  }
  return "?";
}

// One run's resolved output, or what went wrong.
struct Resolved {
  TokenBuffer out;  // owns the texts of the tokens the run created
  std::vector<Token> tokens;
  std::vector<uint32_t> requests;
  std::string error;
};

Resolved run_once(bool specialize, TokenBuffer& attr, TokenBuffer& sent, const TokenBuffer& item,
                  const std::vector<uint32_t>& original) {
  Resolved r;
  try {
    Run run = run_entry(specialize, attr, sent);
    r.requests.assign(run.requests.begin(), run.requests.end());
    if (!r.requests.empty()) return r;
    exchange::EncodeResult encoded = exchange::encode(run.out);
    if (!encoded.ok()) {
      r.error = "encode: " + std::string(sv(encoded.error));
      return r;
    }
    r.out = std::move(run.out);
    r.tokens = resolve(r.out, attr, item, original);
  } catch (const std::exception& e) {
    r.error = std::string("threw: ") + e.what();
  }
  return r;
}

}  // namespace

void read_whole(const TokenBuffer& item, uint32_t open, std::vector<bool>& full) {
  for (uint32_t i = open; i <= item[open].partner; ++i) {
    if (item[i].kind == TokenKind::Open) full[i] = true;
  }
}

std::vector<bool> bridge_read_bodies(const TokenBuffer& item) {
  enum class BodyOf { Unknown, Function, ModuleOrImpl };
  std::vector<bool> read(item.size(), false);
  // The state of each open level: the item's top level, then one per group entered.
  std::vector<BodyOf> levels{BodyOf::Unknown};
  for (uint32_t i = 0; i < item.size(); ++i) {
    const Token& t = item[i];
    BodyOf& body_of = levels.back();
    switch (t.kind) {
      case TokenKind::Ident:
        if (body_of == BodyOf::Unknown) {
          const std::string_view text = sv(t.text);
          if (text == "fn") body_of = BodyOf::Function;
          if (text == "mod" || text == "impl") body_of = BodyOf::ModuleOrImpl;
        }
        break;
      case TokenKind::Punct:
        if (t.ch == ';') body_of = BodyOf::Unknown;
        break;
      case TokenKind::Literal:
        break;
      case TokenKind::Open:
        if (t.delim == Delim::Brace) {
          read[i] = body_of == BodyOf::ModuleOrImpl;
          body_of = BodyOf::Unknown;
        }
        levels.push_back(BodyOf::Unknown);
        break;
      case TokenKind::Close:
        levels.pop_back();
        break;
    }
  }
  return read;
}

namespace {

// The request rounds from `full` (the groups sent in full from the first call) until the core asks
// for nothing more, compared with `expected`; counts them in `rounds`. A group asked for comes
// whole when `whole_requests`, else with its brace groups opaque.
std::string rounds_from(bool specialize, const TokenBuffer& attr, const TokenBuffer& item,
                        const Resolved& expected, std::vector<bool> full, bool whole_requests,
                        int& rounds) {
  TokenBuffer fresh_attr = attr;
  // As on the Rust side: after this many rounds with requests, everything is sent in full.
  constexpr int kOpaqueRounds = 8;
  for (rounds = 1;; ++rounds) {
    if (rounds > kOpaqueRounds) full.assign(item.size(), true);
    Sent sent = hollow(item, attr.size(), full);
    const Resolved got = run_once(specialize, fresh_attr, sent.buf, item, sent.original);
    if (got.requests.empty()) {
      if (got.error != expected.error) {
        return "error \"" + got.error + "\", expected \"" + expected.error + "\"";
      }
      const size_t n = std::min(got.tokens.size(), expected.tokens.size());
      for (size_t k = 0; k < n; ++k) {
        const Token &a = got.tokens[k], &b = expected.tokens[k];
        if (!syntax::same_content(a, b) || a.opaque != b.opaque) {
          return "output token " + std::to_string(k) + " is " + describe(a) + ", expected " +
                 describe(b);
        }
      }
      if (got.tokens.size() != expected.tokens.size()) {
        return std::to_string(got.tokens.size()) + " output tokens, expected " +
               std::to_string(expected.tokens.size());
      }
      return "";
    }
    for (uint32_t number : got.requests) {
      const uint32_t k = number - attr.size();
      if (number < attr.size() || k >= sent.buf.size() || !sent.buf[k].opaque) {
        return "asked for record " + std::to_string(number) + ", no opaque group";
      }
      if (whole_requests) {
        read_whole(item, sent.original[k], full);
      } else {
        full[sent.original[k]] = true;
      }
    }
    if (rounds > kOpaqueRounds) return "asked for contents with nothing opaque";
  }
}

}  // namespace

OpaqueRounds run_opaque_rounds(bool specialize, const TokenBuffer& attr, const TokenBuffer& item) {
  OpaqueRounds result;
  TokenBuffer fresh_attr = attr;
  TokenBuffer whole = item;
  std::vector<uint32_t> identity(item.size());
  for (uint32_t i = 0; i < item.size(); ++i) identity[i] = i;
  const Resolved expected = run_once(specialize, fresh_attr, whole, item, identity);
  if (!expected.requests.empty()) {
    result.mismatch = "the run on the whole item asked for contents";
    return result;
  }
  result.mismatch = rounds_from(specialize, attr, item, expected,
                                std::vector<bool>(item.size(), false), false, result.rounds);
  if (!result.mismatch.empty()) return result;
  result.mismatch = rounds_from(specialize, attr, item, expected, bridge_read_bodies(item), true,
                                result.bridge_rounds);
  if (!result.mismatch.empty())
    result.mismatch = "with the bridge's bodies read: " + result.mismatch;
  return result;
}

}  // namespace utf::dev
