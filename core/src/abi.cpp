// The C interface of utf_core.h: decodes the two inputs, runs the selected entry, encodes the
// result. Nothing unwinds out of these functions: every exception becomes a failure message.
#include <cstddef>
#include <cstring>
#include <new>  // std::bad_alloc and its base std::exception

#include "base/list.h"
#include "base/str.h"
#include "base/text.h"
#include "entry.h"
#include "exchange.h"
#include "utf_core.h"

static_assert(sizeof(Utf1Output) == 2 * sizeof(void*) && offsetof(Utf1Output, len) == sizeof(void*),
              "Utf1Output is a pointer then a size_t, as the Rust side declares it");

namespace {

using utf::Str;

constexpr Str kInternalError = "unsafe_target_feature: internal error: ";
constexpr Str kUnknownException = "the expansion core failed with an unknown exception";

// Copies `bytes` into data that utf1_free releases; null when `bytes` is empty or memory is out.
uint8_t* copy_out(const void* bytes, size_t len) noexcept {
  if (len == 0) return nullptr;
  auto* data = static_cast<uint8_t*>(::operator new(len, std::nothrow));
  if (data != nullptr) std::memcpy(data, bytes, len);
  return data;
}

// Fills `out` with the internal-error message for `what` and returns UTF1_FAILURE. Without
// memory for the message the output stays empty, which the caller reports on its own.
int32_t fail(Str what, Utf1Output& out) noexcept {
  try {
    const utf::Text message = utf::concat({kInternalError, what});
    out.data = copy_out(message.data(), message.size());
    out.len = out.data == nullptr ? 0 : message.size();
  } catch (...) {
    out.data = nullptr;
    out.len = 0;
  }
  return UTF1_FAILURE;
}

// Hands `bytes`, storage and all, to the caller as the output data of a call that returns
// `status`.
int32_t give(utf::List<uint8_t>& bytes, int32_t status, Utf1Output& out) {
  out.len = bytes.size();
  out.data = bytes.take_storage();
  return status;
}

int32_t expand(uint32_t entry, const uint8_t* attr, size_t attr_len, const uint8_t* item,
               size_t item_len, Utf1Output& out) {
  if (entry != UTF1_ENTRY_TARGET_FEATURE && entry != UTF1_ENTRY_SPECIALIZE) {
    return fail(utf::concat({"unknown entry ", utf::Decimal(entry)}), out);
  }
  utf::exchange::DecodeResult attr_tokens = utf::exchange::decode(attr, attr_len, 0);
  if (!attr_tokens.ok()) return fail(utf::concat({"attribute ", attr_tokens.error}), out);
  utf::exchange::DecodeResult item_tokens =
      utf::exchange::decode(item, item_len, attr_tokens.tokens.size());
  if (!item_tokens.ok()) return fail(utf::concat({"item ", item_tokens.error}), out);

  utf::Run run =
      utf::run_rewrite(entry == UTF1_ENTRY_SPECIALIZE, attr_tokens.tokens, item_tokens.tokens);
  if (!run.requests.empty()) {
    utf::List<uint8_t> list;
    list.reserve(run.requests.size() * 4);
    for (uint32_t number : run.requests) {
      for (int shift = 0; shift < 32; shift += 8)
        list.push_back(static_cast<uint8_t>(number >> shift));
    }
    return give(list, UTF1_CONTENTS_NEEDED, out);
  }
  // One pass decides which copies travel as references and writes the records.
  utf::exchange::EncodeResult encoded =
      utf::exchange::encode_exact(run.out, attr_tokens.tokens, item_tokens.tokens);
  if (!encoded.ok()) return fail(encoded.error, out);
  return give(encoded.bytes, UTF1_SUCCESS, out);
}

}  // namespace

namespace utf {

Run run_rewrite(bool specialize, syntax::TokenBuffer& attr, syntax::TokenBuffer& item,
                syntax::CopiedGroups copied) {
  // The run owns what each input asks for; the buffers point at the lists only while it reads.
  syntax::Requests attr_asked, item_asked;
  struct Asking {
    syntax::TokenBuffer& attr;
    syntax::TokenBuffer& item;
    ~Asking() {
      attr.requests = nullptr;
      item.requests = nullptr;
    }
  } asking{attr, item};
  attr.requests = &attr_asked;
  item.requests = &item_asked;
  Run run;
  run.out = specialize ? expand_specialize(attr, item, copied)
                       : expand_target_feature(attr, item, copied);
  run.out.requests = nullptr;
  // The item's numbers follow the attribute's.
  for (syntax::TokenIndex open : attr_asked) run.requests.push_back(open.index);
  for (syntax::TokenIndex open : item_asked) run.requests.push_back(attr.size() + open.index);
  return run;
}

Run run_entry(bool specialize, syntax::TokenBuffer& attr, syntax::TokenBuffer& item,
              syntax::CopiedGroups copied) {
  Run run = run_rewrite(specialize, attr, item, copied);
  if (!run.requests.empty()) return run;
  if (exchange::keep_exact_origins(run.out, attr, item)) {
    exchange::parenthesize_invisible_groups(run.out);
  }
  return run;
}

}  // namespace utf

extern "C" int32_t utf1_expand(uint32_t entry, const uint8_t* attr, size_t attr_len,
                               const uint8_t* item, size_t item_len, Utf1Output* out) noexcept {
  if (out == nullptr) return UTF1_FAILURE;
  out->data = nullptr;
  out->len = 0;
  try {
    return expand(entry, attr, attr_len, item, item_len, *out);
  } catch (const std::exception& e) {
    return fail(e.what(), *out);
  } catch (...) {
    return fail(kUnknownException, *out);
  }
}

extern "C" void utf1_free(uint8_t* data, size_t /*len*/) noexcept { ::operator delete(data); }
