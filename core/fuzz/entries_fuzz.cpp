// Fuzz target `entries_fuzz`: the two entries on Rust source text.
//
// The input is split at its first 0 byte: the bytes before it are the attribute's argument text,
// the bytes after it the annotated item's text (with no 0 byte, all of it is the attribute and the
// item is empty). Inputs that are not UTF-8 are skipped (the compiler hands over UTF-8 only), as
// are texts that do not lex. The item's spans are moved past the attribute's so that every input
// token has its own span id, as the Rust side's span table gives them.
//
// Both `expand_target_feature` and `expand_specialize` run on the lexed tokens; each output must
// be well formed (balanced groups, mutual partner links), name only spans the inputs use (or the
// call site), carry only origins that name input tokens, decode to the same tokens when encoded
// in full, resolve to the same tokens when encoded with references, and equal what utf1_expand
// returns for the encoded inputs (see fuzz_checks.h).
//
// Seeds: core/fuzz/corpus/entries_fuzz, one file per use, such as `"avx2"`, a 0 byte, then a
// generic function; functions with attributes and patterns, an impl block with receivers, a
// module, specialization lists with `conditional`, and inputs that give errors.
//
// Run (after `cmake --preset fuzz && cmake --build --preset fuzz`):
//   mkdir -p /tmp/entries_corpus
//   build/fuzz/entries_fuzz -timeout=10 /tmp/entries_corpus core/fuzz/corpus/entries_fuzz
// Reproduce a crash: build/fuzz/entries_fuzz crash-<hash>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz_checks.h"
#include "syntax/lexer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace utf;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!fuzz::is_utf8(input)) return 0;
  const size_t zero = input.find('\0');
  const std::string_view attr_text = input.substr(0, zero);
  const std::string_view item_text =
      zero == std::string_view::npos ? std::string_view{} : input.substr(zero + 1);

  syntax::Lexed attr = syntax::lex(attr_text, 0);
  if (attr.error) return 0;
  syntax::Lexed item = syntax::lex(item_text, attr.tokens.size());
  if (item.error) return 0;
  const auto shift = static_cast<uint32_t>(attr.spans.size() - 1);
  for (syntax::Token& t : item.tokens.tokens) {
    if (t.span != syntax::kCallSite) t.span += shift;
    if (t.group_span != syntax::kCallSite) t.group_span += shift;
  }
  fuzz::check_entries(attr.tokens, item.tokens);
  return 0;
}
