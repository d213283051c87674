// The core's view of text: a pointer and a length, viewing bytes that someone else owns (a
// token's source text, a literal in the program, the bytes of a `Text` or of the caller's buffer).
// Why the core has its own: base/README.md.
//
// It has only the operations the core uses. Bytes are compared as they are, never interpreted; a
// view holds no terminating NUL. Searches and lengths behave as the standard view's, except that
// `substr` never throws: a start past the end gives an empty view. Lengths and comparisons use the
// compiler builtins that GCC, Clang and MSVC evaluate at compile time, so literals are views in
// constexpr.
#pragma once

#include <cstddef>

#include "check.h"

namespace utf {

class Str;

// Where `Str` keeps its pointer and length.
struct StrFields {
  const char* data_ = nullptr;
  size_t size_ = 0;
};

// The reading operations of a view of bytes, over `Fields`: a `data_` pointer and a `size_` length,
// built from (pointer, length). `Str` and the views that lay out their fields otherwise (a token's
// packed text) share them, so that each answers as `Str` does. (The fields are the base, and
// built in one step, since GCC then makes constant tables of views with one copy, not a store per
// field, and inlines the calls that make views.)
template <class Fields>
class StrReader : protected Fields {
 public:
  // The position that no search finds and the length that means "to the end".
  static constexpr size_t npos = static_cast<size_t>(-1);

  constexpr const char* data() const { return this->data_; }
  constexpr size_t size() const { return this->size_; }
  constexpr bool empty() const { return this->size_ == 0; }
  constexpr char operator[](size_t i) const {
    UTF_DCHECK(i < this->size_);
    return this->data_[i];
  }
  constexpr const char* begin() const { return this->data_; }
  constexpr const char* end() const { return this->data_ + this->size_; }

  // The view of at most `n` bytes from `pos`.
  constexpr Str substr(size_t pos, size_t n = npos) const;
  constexpr bool starts_with(Str prefix) const;

  // The first position at or after `from` of `c`, of `s`, or of a byte other than `c`; `npos` if
  // there is none.
  constexpr size_t find(char c, size_t from = 0) const {
    for (size_t i = from; i < this->size_; ++i) {
      if (this->data_[i] == c) return i;
    }
    return npos;
  }
  constexpr size_t find(Str s, size_t from = 0) const;
  constexpr size_t find_first_not_of(char c, size_t from = 0) const {
    for (size_t i = from; i < this->size_; ++i) {
      if (this->data_[i] != c) return i;
    }
    return npos;
  }
  // The last position of `c`; `npos` if there is none.
  constexpr size_t rfind(char c) const {
    for (size_t i = this->size_; i > 0; --i) {
      if (this->data_[i - 1] == c) return i - 1;
    }
    return npos;
  }

  // Writes the bytes to any stream with `write` (the standard ones), without naming one here.
  template <class Stream>
  friend auto operator<<(Stream& os, const StrReader& s) -> decltype(os.write("", 0)) {
    return os.write(s.data(), static_cast<decltype(os.width())>(s.size()));
  }

 protected:
  constexpr StrReader() = default;
  constexpr StrReader(const char* data, size_t size) : Fields{data, size} {}
};

class Str : public StrReader<StrFields> {
 public:
  constexpr Str() = default;
  constexpr Str(const char* data, size_t size) : StrReader(data, size) {}
  // The bytes up to the terminating NUL: a literal's length is known at compile time.
  constexpr Str(const char* s)  // NOLINT: converts as the literal it views
      : StrReader(s, __builtin_strlen(s)) {}

  constexpr void remove_prefix(size_t n) {
    UTF_DCHECK(n <= size_);
    data_ += n;
    size_ -= n;
  }

  friend constexpr bool operator==(Str a, Str b) {
    return a.size_ == b.size_ && (a.size_ == 0 || __builtin_memcmp(a.data_, b.data_, a.size_) == 0);
  }
};

template <class Fields>
constexpr Str StrReader<Fields>::substr(size_t pos, size_t n) const {
  const size_t size = this->size_;
  if (pos > size) pos = size;
  return {this->data_ + pos, n < size - pos ? n : size - pos};
}
template <class Fields>
constexpr bool StrReader<Fields>::starts_with(Str prefix) const {
  return prefix.size() <= this->size_ && Str(this->data_, prefix.size()) == prefix;
}
template <class Fields>
constexpr size_t StrReader<Fields>::find(Str s, size_t from) const {
  const size_t size = this->size_;
  for (size_t i = from; s.size() <= size && i <= size - s.size(); ++i) {
    if (Str(this->data_ + i, s.size()) == s) return i;
  }
  return npos;
}

}  // namespace utf
