#include "rewrite/names.h"

#include <string_view>

#include "syntax/literal.h"

namespace utf::rewrite {
namespace {

constexpr size_t kChunkSize = 4096;

// The first slot to probe for `text` in an index of `mask + 1` slots.
size_t first_slot(std::string_view text, size_t mask) {
  return std::hash<std::string_view>{}(text)&mask;
}

}  // namespace

std::string_view Names::intern(std::string_view text) {
  if ((count_ + 1) * 2 > index_.size()) grow_index();
  const size_t mask = index_.size() - 1;
  for (size_t slot = first_slot(text, mask);; slot = (slot + 1) & mask) {
    std::string_view& entry = index_[slot];
    if (entry.data() == nullptr) {
      entry = store(text);
      ++count_;
      return entry;
    }
    if (entry == text) return entry;
  }
}

std::string_view Names::store(std::string_view text) {
  if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < text.size()) {
    chunks_.emplace_back().reserve(text.size() > kChunkSize ? text.size() : kChunkSize);
  }
  List<char>& chunk = chunks_.back();
  const size_t at = chunk.size();
  chunk.append(text.begin(), text.end());
  // An empty text still needs an address, which marks its slot as taken.
  return text.empty() ? std::string_view("", 0) : std::string_view(chunk.data() + at, text.size());
}

void Names::grow_index() {
  List<std::string_view> old = std::move(index_);
  index_.assign(old.empty() ? 16 : old.size() * 2, std::string_view());
  const size_t mask = index_.size() - 1;
  for (std::string_view entry : old) {
    if (entry.data() == nullptr) continue;
    size_t slot = first_slot(entry, mask);
    while (index_[slot].data() != nullptr) slot = (slot + 1) & mask;
    index_[slot] = entry;
  }
}

std::string_view Names::intern_parts(std::initializer_list<std::string_view> parts) {
  scratch_.clear();
  for (std::string_view part : parts) scratch_ += part;
  return intern(scratch_);
}

std::string_view Names::inner_function(std::string_view name) {
  return intern_parts({"_impl_", unraw(name)});
}

std::string_view Names::local_trait(std::string_view name) {
  return intern_parts({"__Impl_", unraw(name), "__"});
}

std::string_view Names::wildcard_argument(size_t index) {
  return intern_parts({"__arg_", Decimal(index), "__"});
}

std::string_view Names::elided_lifetime(size_t n) {
  return intern_parts({"__elided_", Decimal(n)});
}

std::string_view Names::module_copy(std::string_view module_name, const FeatureFilter& pieces) {
  Text name(unraw(module_name));
  for (const Text& piece : pieces) {
    name += '_';
    for (char c : piece.view()) {
      const unsigned char ch = static_cast<unsigned char>(c);
      const bool ascii_ident = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                               (ch >= '0' && ch <= '9') || ch == '_';
      if (ascii_ident) {
        name += c;
      } else if (ch < 0x80 || (ch & 0xC0) == 0xC0) {
        name += '_';  // one `_` per character: continuation bytes of UTF-8 add nothing
      }
    }
  }
  return intern(name);
}

std::string_view Names::string_literal(std::string_view value) {
  return intern(syntax::quote_string(value));
}

void Names::hand_over(syntax::TokenBuffer& out) {
  if (out.arena.empty()) {
    out.arena = std::move(chunks_);  // the list itself, with no allocation of its own
  } else {
    for (List<char>& chunk : chunks_) out.arena.push_back(std::move(chunk));
  }
  chunks_.clear();
  index_.clear();
  count_ = 0;
}

std::string_view unraw(std::string_view ident) {
  return ident.substr(0, 2) == "r#" ? ident.substr(2) : ident;
}

}  // namespace utf::rewrite
