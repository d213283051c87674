// The core's text: the bytes of a text the core builds (an error message, a generated name, a
// feature name, a literal's value). Why the core has its own: base/README.md.
//
// It is a `List<char>` with the few operations the core needs: append a view, a character or a
// number's digits, and read it back as a `Str`. Bytes are kept as given, never interpreted; a
// text holds no terminating NUL. Allocation failure throws `std::bad_alloc`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "base/list.h"
#include "base/str.h"

namespace utf {

class Text {
 public:
  Text() = default;
  explicit Text(Str s) { *this += s; }

  size_t size() const { return chars_.size(); }
  bool empty() const { return chars_.empty(); }
  const char* data() const { return chars_.data(); }
  Str view() const { return {chars_.data(), chars_.size()}; }
  operator Str() const { return view(); }

  // Appends `s`, which may view this text (`t += t.view()`). The capacity at least doubles when it
  // grows, so building a text piece by piece takes time linear in its size.
  Text& operator+=(Str s) {
    chars_.append(s.data(), s.data() + s.size());
    return *this;
  }
  Text& operator+=(char c) {
    chars_.push_back(c);
    return *this;
  }
  void reserve(size_t n) { chars_.reserve(n); }
  void clear() { chars_.clear(); }

  friend bool operator==(const Text& a, Str b) { return a.view() == b; }

 private:
  List<char> chars_;
};

// The decimal digits of a number, held by value: `text += Decimal(n)`.
class Decimal {
 public:
  explicit Decimal(uint64_t n) {
    do {
      digits_[--start_] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n != 0);
  }
  operator Str() const { return {digits_ + start_, sizeof digits_ - start_}; }

 private:
  char digits_[20];  // UINT64_MAX has 20 digits
  size_t start_ = sizeof digits_;
};

// The parts one after another: `concat({"record ", Decimal(i), ": ", what})`.
inline Text concat(std::initializer_list<Str> parts) {
  size_t size = 0;
  for (Str part : parts) size += part.size();
  Text text;
  text.reserve(size);
  for (Str part : parts) text += part;
  return text;
}

}  // namespace utf
