// Fuzz target `lexer_fuzz`: arbitrary bytes as Rust source text for `syntax::lex`.
//
// Checked for every input, lexed or not: the result is balanced with mutual partner links (an
// error closes the groups still open), token i has origin i, every span id names an entry of
// `spans`. When the text lexes without error, printing the tokens with `syntax::print` and lexing
// the printed text gives the same tokens again (kind, text, punct character and spacing,
// delimiter). Lexing with an origin close to the top of the range (room for 64 tokens) gives the
// same tokens, or the error "too many tokens" when they do not fit.
//
// Seeds: core/fuzz/corpus/lexer_fuzz, Rust source files (items, literals of every kind, comments
// and doc comments, raw identifiers and lifetimes).
//
// Run (after `cmake --preset fuzz && cmake --build --preset fuzz`):
//   mkdir -p /tmp/lexer_corpus
//   build/fuzz/lexer_fuzz -timeout=10 /tmp/lexer_corpus core/fuzz/corpus/lexer_fuzz
// Reproduce a crash: build/fuzz/lexer_fuzz crash-<hash>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_checks.h"
#include "syntax/lexer.h"
#include "syntax/printer.h"

namespace {

using namespace utf;
using syntax::Token;

constexpr uint32_t kRoom = 64;

// Origins and spans of a lexed buffer, lexed from `first_origin`.
void check_numbering(const syntax::Lexed& lexed, uint32_t first_origin, std::string_view what) {
  fuzz::check_well_formed(lexed.tokens, what);
  if (lexed.spans.empty() || !(lexed.spans[0] == syntax::LineCol{})) {
    fuzz::fail(std::string(what) + ": spans[0] is not the call site");
  }
  for (uint32_t i = 0; i < lexed.tokens.size(); ++i) {
    const Token& t = lexed.tokens[i];
    if (t.origin != syntax::TokenIndex(first_origin + i))
      fuzz::fail(std::string(what) + ": origin is not the number");
    if (t.span == syntax::SpanId::CallSite || !lexed.knows(t.span) || !lexed.knows(t.group_span)) {
      fuzz::fail(std::string(what) + ": span out of range at token " + std::to_string(i));
    }
  }
  if (lexed.error && lexed.error->message.empty()) fuzz::fail(std::string(what) + ": empty error");
}

// The same token but for its spans, which differ between lexes of different texts, with the same
// partner.
bool same_text(const Token& a, const Token& b) {
  Token b_at_a = b;
  b_at_a.span = a.span;
  b_at_a.group_span = a.group_span;
  return syntax::same_content(a, b_at_a) && a.partner == b.partner;
}

void check_same_tokens(const syntax::Lexed& a, const syntax::Lexed& b, std::string_view what,
                       std::string_view printed) {
  const auto mismatch = [&](const std::string& detail) {
    fuzz::fail(std::string(what) + ": " + detail + "\nprinted: " + std::string(printed));
  };
  if (a.tokens.size() != b.tokens.size()) {
    mismatch(std::to_string(a.tokens.size()) + " tokens against " +
             std::to_string(b.tokens.size()));
  }
  for (uint32_t i = 0; i < a.tokens.size(); ++i) {
    if (!same_text(a.tokens[i], b.tokens[i])) mismatch("token " + std::to_string(i) + " differs");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const syntax::Lexed first = syntax::lex(source, 0);
  check_numbering(first, 0, "first lex");

  const uint32_t high = syntax::TokenIndex::None.index - kRoom;
  const syntax::Lexed limited = syntax::lex(source, high);
  check_numbering(limited, high, "lex near the origin limit");
  if (limited.tokens.size() > kRoom) fuzz::fail("more tokens than origins left");
  if (!limited.error) {
    if (first.error) fuzz::fail("only the lex near the origin limit succeeds");
    check_same_tokens(first, limited, "lex near the origin limit", "");
  } else if (!first.error && limited.error->message != "too many tokens") {
    fuzz::fail("near the origin limit: " + limited.error->message);
  }

  if (first.error) return 0;
  std::string printed = syntax::print(first.tokens);
  // The lexer takes bytes of 0x80 and above as identifier characters, so an identifier may start
  // with U+FEFF; at the start of the text the lexer skips that as a byte order mark.
  if (printed.starts_with("\xEF\xBB\xBF")) printed.insert(0, " ");
  const syntax::Lexed second = syntax::lex(printed, 0);
  check_numbering(second, 0, "second lex");
  if (second.error) {
    fuzz::fail("the printed tokens do not lex: " + second.error->message + " at " +
               std::to_string(second.error->at.line) + ":" +
               std::to_string(second.error->at.column) + "\nprinted: " + printed);
  }
  check_same_tokens(first, second, "printed and lexed again", printed);
  return 0;
}
