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

// The reading operations of a view of bytes, for `Str` and for views that lay out their pointer
// and length otherwise (a token's packed text): `View` has `data()` and `size()`, and this base
// adds the rest, so that every view answers as `Str` does.
template <class View>
class StrReader {
 public:
  // The position that no search finds and the length that means "to the end".
  static constexpr size_t npos = static_cast<size_t>(-1);

  constexpr bool empty() const { return self().size() == 0; }
  constexpr char operator[](size_t i) const {
    UTF_DCHECK(i < self().size());
    return self().data()[i];
  }
  constexpr const char* begin() const { return self().data(); }
  constexpr const char* end() const { return self().data() + self().size(); }

  // The view of at most `n` bytes from `pos`.
  constexpr Str substr(size_t pos, size_t n = npos) const;
  constexpr bool starts_with(Str prefix) const;

  // The first position at or after `from` of `c`, of `s`, or of a byte other than `c`; `npos` if
  // there is none.
  constexpr size_t find(char c, size_t from = 0) const {
    for (size_t i = from; i < self().size(); ++i) {
      if (self().data()[i] == c) return i;
    }
    return npos;
  }
  constexpr size_t find(Str s, size_t from = 0) const;
  constexpr size_t find_first_not_of(char c, size_t from = 0) const {
    for (size_t i = from; i < self().size(); ++i) {
      if (self().data()[i] != c) return i;
    }
    return npos;
  }
  // The last position of `c`; `npos` if there is none.
  constexpr size_t rfind(char c) const {
    for (size_t i = self().size(); i > 0; --i) {
      if (self().data()[i - 1] == c) return i - 1;
    }
    return npos;
  }

  // Writes the bytes to any stream with `write` (the standard ones), without naming one here.
  template <class Stream>
  friend auto operator<<(Stream& os, const View& s) -> decltype(os.write("", 0)) {
    return os.write(s.data(), static_cast<decltype(os.width())>(s.size()));
  }

 private:
  constexpr const View& self() const { return static_cast<const View&>(*this); }
};

class Str : public StrReader<Str> {
 public:
  constexpr Str() = default;
  constexpr Str(const char* data, size_t size) : data_(data), size_(size) {}
  // The bytes up to the terminating NUL: a literal's length is known at compile time.
  constexpr Str(const char* s)  // NOLINT: converts as the literal it views
      : data_(s), size_(__builtin_strlen(s)) {}

  constexpr const char* data() const { return data_; }
  constexpr size_t size() const { return size_; }

  constexpr void remove_prefix(size_t n) {
    UTF_DCHECK(n <= size_);
    data_ += n;
    size_ -= n;
  }

  friend constexpr bool operator==(Str a, Str b) {
    return a.size_ == b.size_ && (a.size_ == 0 || __builtin_memcmp(a.data_, b.data_, a.size_) == 0);
  }

 private:
  const char* data_ = nullptr;
  size_t size_ = 0;
};

template <class View>
constexpr Str StrReader<View>::substr(size_t pos, size_t n) const {
  const size_t size = self().size();
  if (pos > size) pos = size;
  return {self().data() + pos, n < size - pos ? n : size - pos};
}
template <class View>
constexpr bool StrReader<View>::starts_with(Str prefix) const {
  return prefix.size() <= self().size() && Str(self().data(), prefix.size()) == prefix;
}
template <class View>
constexpr size_t StrReader<View>::find(Str s, size_t from) const {
  const size_t size = self().size();
  for (size_t i = from; s.size() <= size && i <= size - s.size(); ++i) {
    if (Str(self().data() + i, s.size()) == s) return i;
  }
  return npos;
}

}  // namespace utf
