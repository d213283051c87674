#include "rewrite/names.h"

#include "base/str.h"
#include "syntax/literal.h"

namespace utf::rewrite {
namespace {

constexpr size_t kChunkSize = 4096;

// The first slot to probe for `text` in an index of `mask + 1` slots: the text's 64-bit FNV-1a
// hash, whose low bits mix in every byte.
size_t first_slot(Str text, size_t mask) {
  uint64_t hash = 14695981039346656037u;
  for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
  return static_cast<size_t>(hash) & mask;
}

}  // namespace

Str Names::intern(Str text) {
  // At most half the slots are ever taken, so the probe below always reaches a free one and ends.
  // With 16 slots, the call after the eighth text finds (8 + 1) * 2 = 18 > 16 and doubles the
  // index first.
  if ((count_ + 1) * 2 > index_.size()) grow_index();
  const size_t mask = index_.size() - 1;
  for (size_t slot = first_slot(text, mask);; slot = (slot + 1) & mask) {
    Str& entry = index_[slot];
    if (entry.data() == nullptr) {
      entry = store(text);
      ++count_;
      return entry;
    }
    if (entry == text) return entry;
  }
}

Str Names::store(Str text) {
  // Returned views point into the chunk, so a text goes in only if it fits the space already
  // reserved; otherwise a new chunk starts and the old one's tail stays unused.
  if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < text.size()) {
    chunks_.emplace_back().reserve(text.size() > kChunkSize ? text.size() : kChunkSize);
  }
  List<char>& chunk = chunks_.back();
  const size_t at = chunk.size();
  chunk.append(text.begin(), text.end());
  // An empty text still needs an address, which marks its slot as taken.
  return text.empty() ? Str("", 0) : Str(chunk.data() + at, text.size());
}

void Names::grow_index() {
  List<Str> old = utf::move(index_);
  // Sizes run 16, 32, 64: powers of two, which the `& mask` wraparound relies on.
  index_.assign(old.empty() ? 16 : old.size() * 2, Str());
  const size_t mask = index_.size() - 1;
  for (Str entry : old) {
    if (entry.data() == nullptr) continue;
    // Entries are already distinct, so the first free slot will do and no texts are compared.
    size_t slot = first_slot(entry, mask);
    while (index_[slot].data() != nullptr) slot = (slot + 1) & mask;
    index_[slot] = entry;
  }
}

Str Names::intern_parts(std::initializer_list<Str> parts) {
  scratch_.clear();
  for (Str part : parts) scratch_ += part;
  return intern(scratch_);
}

Str Names::unused(const List<Str>& taken, Str head, Str separator, Str tail) {
  auto is_taken = [&](Str name) {
    for (Str t : taken) {
      if (t == name) return true;
    }
    return false;
  };
  Text name = concat({head, tail});
  // Each taken name rules out at most one K, so a free one is found within `taken.size() + 1`.
  for (size_t k = 1; is_taken(name); ++k) name = concat({head, separator, Decimal(k), tail});
  return intern(name);
}

Str Names::inner_function(Str name) { return unused(concat({"_impl_", unraw(name)}), "_", ""); }

// Upper camel case, as the naming lint expects of a trait: the `_`s dropped and the ASCII letter
// after each made upper case (`get_mut` gives `GetMut`); other characters stay as they are.
Str Names::local_trait(Str name) {
  Text head("__Impl");
  bool word_start = true;
  for (char c : unraw(name)) {
    if (c == '_') {
      word_start = true;
      continue;
    }
    head += word_start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    word_start = false;
  }
  return unused(head, "", "__");
}

Str Names::wildcard_argument(size_t index) {
  return unused(concat({"__arg_", Decimal(index)}), "_", "__");
}

Str Names::elided_lifetime(size_t n) { return unused(concat({"__elided_", Decimal(n)}), "_", ""); }

Str Names::unbound(Str base, const List<Str>& bound) { return unused(bound, base, "", ""); }

bool looks_generated(Str text) {
  for (Str prefix : {"_impl_", "__Impl", "__arg_", "__elided_"}) {
    if (text.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

Str Names::module_copy(Str module_name, const FeatureFilter& pieces) {
  Text name(unraw(module_name));
  for (const Text& piece : pieces) {
    name += '_';
    // Module `r#simd` with the piece `sse4.2` becomes `simd_sse4_2`: the dot is ASCII but no
    // identifier character.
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

Str Names::string_literal(Str value) { return intern(syntax::quote_string(value)); }

void Names::hand_over(syntax::TokenBuffer& out) {
  if (out.arena.empty()) {
    out.arena = utf::move(chunks_);  // the list itself, with no allocation of its own
  } else {
    for (List<char>& chunk : chunks_) out.arena.push_back(utf::move(chunk));
  }
  chunks_.clear();
  index_.clear();
  count_ = 0;
}

Str unraw(Str ident) { return ident.substr(0, 2) == "r#" ? ident.substr(2) : ident; }

}  // namespace utf::rewrite
