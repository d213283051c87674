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
// Source text cannot hold the invisible (`Delimiter::None`) groups that `macro_rules!`
// substitutions hand to a macro, so the identifier `__invisible__` right before a group marks it:
// `__invisible__(x + 1)` reaches the entries as an invisible group around `x + 1`, the marker gone.
//
// Seeds: core/fuzz/corpus/entries_fuzz, one file per use, such as `"avx2"`, a 0 byte, then a
// generic function; functions with attributes and patterns, an impl block with receivers, a
// module, specialization lists with `conditional` and `dispatch`, inputs that give errors, raw
// identifiers as names (whose inner names the bridge must accept), the forms that attribute and
// parameter placement reads (`fn_forms`: `cfg_attr`, parameter attributes, qualifiers, typed
// receivers), and (files `invisible_*`) expressions, types, patterns, paths, attribute paths and
// items in invisible groups.
//
// Run (after `cmake --preset fuzz && cmake --build --preset fuzz`):
//   mkdir -p /tmp/entries_corpus
//   build/fuzz/entries_fuzz -timeout=10 /tmp/entries_corpus core/fuzz/corpus/entries_fuzz
// Reproduce a crash: build/fuzz/entries_fuzz crash-<hash>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "fuzz_checks.h"
#include "syntax/lexer.h"
#include "syntax/token_buffers.h"

namespace {

using utf::syntax::Delim;
using utf::syntax::TokenBuffer;
using utf::syntax::TokenKind;

constexpr std::string_view kInvisibleMarker = "__invisible__";

// `buf` with every group that follows the marker made invisible and the markers left out;
// partners and origins (counted from `first_origin`) renumbered.
TokenBuffer make_marked_groups_invisible(const TokenBuffer& buf, uint32_t first_origin) {
  const auto is_marker = [&](uint32_t i) {
    return buf[i].kind == TokenKind::Ident && buf[i].text == utf::str(kInvisibleMarker) &&
           i + 1 < buf.size() && buf[i + 1].kind == TokenKind::Open;
  };
  TokenBuffer out;
  std::vector<bool> invisible(buf.size(), false);  // the delimiters of marked groups
  for (uint32_t i = 0; i < buf.size(); ++i) {
    if (is_marker(i)) {
      invisible[i + 1] = invisible[buf[i + 1].partner] = true;
      continue;
    }
    out.tokens.push_back(buf[i]);
    if (invisible[i]) out.tokens.back().delim = Delim::None;
  }
  utf::syntax::link_as_input(out, first_origin);
  return out;
}

}  // namespace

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
  syntax::shift_spans(item.tokens, static_cast<uint32_t>(attr.spans.size() - 1));
  const TokenBuffer item_tokens =
      make_marked_groups_invisible(item.tokens, static_cast<uint32_t>(attr.tokens.size()));
  fuzz::check_entries(attr.tokens, item_tokens);
  return 0;
}
