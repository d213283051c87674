// The core's view of text: a pointer and a length, viewing bytes that someone else owns (a
// token's source text, a literal in the program, the bytes of a `Text` or of the caller's buffer).
//
// It has only the operations the core uses. The standard view would cost every translation unit
// of the core its large header, which the compiler parses on the critical path of every clean
// build that uses the macros. Bytes are compared as they are, never interpreted; a view holds no
// terminating NUL. Searches and lengths behave as the standard view's, except that `substr` never
// throws: a start past the end gives an empty view. Lengths and comparisons use the compiler
// builtins that GCC, Clang and MSVC evaluate at compile time, so literals are views in constexpr.
#pragma once

#include <cstddef>

namespace utf {

class Str {
 public:
  // The position that no search finds and the length that means "to the end".
  static constexpr size_t npos = static_cast<size_t>(-1);

  constexpr Str() = default;
  constexpr Str(const char* data, size_t size) : data_(data), size_(size) {}
  // The bytes up to the terminating NUL: a literal's length is known at compile time.
  constexpr Str(const char* s)  // NOLINT: converts as the literal it views
      : data_(s), size_(__builtin_strlen(s)) {}

  constexpr const char* data() const { return data_; }
  constexpr size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr char operator[](size_t i) const { return data_[i]; }
  constexpr const char* begin() const { return data_; }
  constexpr const char* end() const { return data_ + size_; }

  // The view of at most `n` bytes from `pos`.
  constexpr Str substr(size_t pos, size_t n = npos) const {
    if (pos > size_) pos = size_;
    return {data_ + pos, n < size_ - pos ? n : size_ - pos};
  }
  constexpr void remove_prefix(size_t n) {
    data_ += n;
    size_ -= n;
  }
  constexpr bool starts_with(Str prefix) const {
    return prefix.size_ <= size_ && Str(data_, prefix.size_) == prefix;
  }

  // The first position at or after `from` of `c`, of `s`, or of a byte other than `c`; `npos` if
  // there is none.
  constexpr size_t find(char c, size_t from = 0) const {
    for (size_t i = from; i < size_; ++i) {
      if (data_[i] == c) return i;
    }
    return npos;
  }
  constexpr size_t find(Str s, size_t from = 0) const {
    for (size_t i = from; s.size_ <= size_ && i <= size_ - s.size_; ++i) {
      if (Str(data_ + i, s.size_) == s) return i;
    }
    return npos;
  }
  constexpr size_t find_first_not_of(char c, size_t from = 0) const {
    for (size_t i = from; i < size_; ++i) {
      if (data_[i] != c) return i;
    }
    return npos;
  }
  // The last position of `c`; `npos` if there is none.
  constexpr size_t rfind(char c) const {
    for (size_t i = size_; i > 0; --i) {
      if (data_[i - 1] == c) return i - 1;
    }
    return npos;
  }

  friend constexpr bool operator==(Str a, Str b) {
    return a.size_ == b.size_ && (a.size_ == 0 || __builtin_memcmp(a.data_, b.data_, a.size_) == 0);
  }
  // Writes the bytes to any stream with `write` (the standard ones), without naming one here.
  template <class Stream>
  friend auto operator<<(Stream& os, Str s) -> decltype(os.write("", 0)) {
    return os.write(s.data_, static_cast<decltype(os.width())>(s.size_));
  }

 private:
  const char* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace utf
