/*
 * Lexes an attribute and an item into one shared numbering of spans, runs the chosen entry on them
 * and keeps inputs and output together in an Expansion. The text, error and span helpers then read
 * that result, and where() undoes the shift applied to the item's spans. Each expansion also
 * compares the output with other ways of sending or returning groups, so a test that only expands
 * still checks those paths.
 */
#include "support.h"

#include <gtest/gtest.h>

#include "compile_errors.h"
#include "entry.h"
#include "exchange.h"
#include "opaque_rounds.h"
#include "syntax/printer.h"
#include "syntax/token_buffers.h"

namespace utf::test {

Expansion expand(Entry entry, std::string_view attr, std::string_view item) {
  return expand_with_literals(entry, attr, item, {});
}

Expansion expand_with_literals(Entry entry, std::string_view attr, std::string_view item,
                               const std::vector<LiteralText>& replace) {
  // The sources are stored before lexing, so the lexer reads the strings that the Expansion itself
  // holds.
  Expansion e;
  e.attr_source = attr;
  e.item_source = item;
  e.attr = syntax::lex(e.attr_source, 0);
  e.item = syntax::lex(e.item_source, e.attr.tokens.size());
  // Item ids continue after the attribute's: with 4 entries in attr.spans, the shift is 3 and item
  // id 1 becomes 4.
  syntax::shift_spans(e.item.tokens, static_cast<uint32_t>(e.attr.spans.size() - 1));
  for (syntax::TokenBuffer* buf : {&e.attr.tokens, &e.item.tokens}) {
    for (syntax::Token& t : buf->tokens) {
      for (const LiteralText& r : replace) {
        if (t.kind == syntax::TokenKind::Literal && t.text == str(r.lexed)) t.text = str(r.given);
      }
    }
  }
  e.out = entry == Entry::TargetFeature ? expand_target_feature(e.attr.tokens, e.item.tokens)
                                        : expand_specialize(e.attr.tokens, e.item.tokens);
  // The Rust side sends brace groups without contents until the core asks: same output.
  const dev::OpaqueRounds rounds =
      dev::run_opaque_rounds(entry == Entry::Specialize, e.attr.tokens, e.item.tokens);
  // A mismatch is recorded without stopping, so the caller still gets the expansion to examine.
  EXPECT_EQ(rounds.mismatch, "") << "with brace groups sent opaque: " << item;
  // Groups copied whole travel as references, so leaving out their contents changes no byte.
  const bool specialize = entry == Entry::Specialize;
  const Run whole =
      run_entry(specialize, e.attr.tokens, e.item.tokens, syntax::CopiedGroups::Whole);
  const Run referenced = run_entry(specialize, e.attr.tokens, e.item.tokens);
  EXPECT_EQ(exchange::encode(referenced.out).bytes, exchange::encode(whole.out).bytes)
      << "with groups copied as references: " << item;
  return e;
}

std::string Expansion::text() const { return syntax::print(out); }

std::string Expansion::where(syntax::SpanId span) const {
  // The recursion prints the underlying location, so a call-site span at item position 3:5 gives
  // "cs@3:5".
  if (span.resolves_at_call_site()) return "cs@" + where(span.location());
  if (span == syntax::SpanId::CallSite) return "cs";
  const uint32_t attr_count = static_cast<uint32_t>(attr.spans.size() - 1);
  syntax::LineCol at;
  std::string prefix;
  // Ids up to attr_count belong to the attribute; larger ones are shifted back before the item is
  // asked. With attr_count 3, id 4 is item id 1.
  if (span.id <= attr_count) {
    at = attr.at(span);
    prefix = "a";
  } else if (const syntax::SpanId in_item(span.id - attr_count); item.knows(in_item)) {
    at = item.at(in_item);
  } else {
    return "?";
  }
  return prefix + std::to_string(at.line) + ":" + std::to_string(at.column);
}

std::string Expansion::errors() const {
  std::string result;
  for (const CompileErrorAt& e : compile_errors(out)) {
    if (!result.empty()) result += " | ";
    // Taking location() drops call-site resolution, so the message shows "3:5" rather than
    // "cs@3:5".
    result += std::string(sv(e.message->text)) + " @ " + where(out[e.start].span.location());
  }
  return result;
}

std::string Expansion::annotated() const {
  std::string result;
  for (const syntax::Token& t : out.tokens) {
    if (!result.empty()) result += ' ';
    switch (t.kind) {
      case syntax::TokenKind::Ident:
      case syntax::TokenKind::Literal:
        result += sv(t.text);
        break;
      case syntax::TokenKind::Punct:
        result += t.ch;
        break;
      case syntax::TokenKind::Open:
        // Every delimiter kind prints as a parenthesis, so `[x]` and `{x}` differ here only by
        // their spans.
        result += "(";
        break;
      case syntax::TokenKind::Close:
        result += ")";
        break;
    }
    result += "@" + where(t.span);
  }
  return result;
}

void expect_unchanged(const Expansion& e) {
  const syntax::TokenBuffer& in = e.item.tokens;
  // Must stop on a size mismatch, because the loop indexes both buffers by the input's size.
  ASSERT_EQ(e.out.size(), in.size()) << e.text();
  for (uint32_t i = 0; i < in.size(); ++i) {
    const syntax::Token &a = e.out[i], &b = in[i];
    EXPECT_TRUE(syntax::same_content(a, b)) << "token " << i << " of " << e.text();
  }
}

std::string normalize(std::string_view source) {
  // The copy has to outlive the printing of the tokens lexed from it.
  std::string copy(source);
  syntax::Lexed lexed = syntax::lex(copy);
  return syntax::print(lexed.tokens);
}

}  // namespace utf::test
