// The core's growable array. The build script compiles the core on the critical path of every
// clean build that uses the macros, and each `List<T>` costs the compiler a tree of
// allocator, iterator and relocation templates to instantiate and optimize; this one is a few
// small functions per element type (a quarter less compile time for the whole core).
//
// Elements are contiguous and iterators are plain pointers. Growth doubles the capacity and moves
// the elements (a byte copy where the type allows it), so pointers into a list stay valid only
// while it does not grow; a moved list keeps its storage. Allocation failure throws
// `std::bad_alloc`, like every allocation of the core.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <new>

#include "base/utility.h"

namespace utf {

template <class T>
class List {
 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  List() = default;
  List(std::initializer_list<T> init) { append(init.begin(), init.end()); }
  template <class It>
  List(It first, It last) {
    append(first, last);
  }
  List(const List& other) { append(other.begin(), other.end()); }
  List(List&& other) noexcept
      : data_(utf::replace(other.data_, nullptr)),
        size_(utf::replace(other.size_, 0)),
        capacity_(utf::replace(other.capacity_, 0)) {}
  List& operator=(const List& other) {
    if (this != &other) {
      clear();
      append(other.begin(), other.end());
    }
    return *this;
  }
  List& operator=(List&& other) noexcept {
    if (this != &other) {
      release();
      data_ = utf::replace(other.data_, nullptr);
      size_ = utf::replace(other.size_, 0);
      capacity_ = utf::replace(other.capacity_, 0);
    }
    return *this;
  }
  ~List() { release(); }

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T& front() { return data_[0]; }
  const T& front() const { return data_[0]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }

  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(utf::move(value)); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == capacity_) {
      // The arguments may refer into this list: build the element before the storage moves.
      T value(utf::forward<Args>(args)...);
      relocate(size_ < 2 ? 4 : 2 * size_);
      return *new (data_ + size_++) T(utf::move(value));
    }
    return *new (data_ + size_++) T(utf::forward<Args>(args)...);
  }
  // Appends copies of [first, last), which must not lie in this list.
  template <class It>
  void append(It first, It last) {
    size_t n = 0;
    for (It it = first; it != last; ++it) ++n;
    reserve(size_ + n);
    for (; first != last; ++first) new (data_ + size_++) T(*first);
  }
  void append(const T* first, const T* last) {
    const size_t n = static_cast<size_t>(last - first);
    reserve(size_ + n);
    if constexpr (kTrivial) {
      if (n != 0) std::memcpy(static_cast<void*>(data_ + size_), first, n * sizeof(T));
      size_ += n;
    } else {
      for (; first != last; ++first) new (data_ + size_++) T(*first);
    }
  }
  void append(T* first, T* last) {
    append(static_cast<const T*>(first), static_cast<const T*>(last));
  }
  // Adds `n` elements left for the caller to assign (their bytes are unspecified) and returns the
  // first; the capacity at least doubles when it grows. Only for elements copied as bytes: a loop
  // that fills a list this way makes no call per element in the unoptimized builds of the core.
  T* append_uninitialized(size_t n) {
    static_assert(kTrivial);
    if (capacity_ - size_ < n) relocate(size_ + n > 2 * size_ ? size_ + n : 2 * size_);
    size_ += n;
    return data_ + size_ - n;
  }
  void pop_back() { data_[--size_].~T(); }
  void clear() { truncate(0); }
  void reserve(size_t n) {
    if (n > capacity_) relocate(n);
  }
  // Shrinks to `n` elements, or grows with value-initialized ones.
  void resize(size_t n) {
    if (n <= size_) return truncate(n);
    reserve(n);
    if constexpr (kTrivial && __is_trivially_constructible(T)) {
      std::memset(static_cast<void*>(data_ + size_), 0, (n - size_) * sizeof(T));
      size_ = n;
    } else {
      while (size_ < n) new (data_ + size_++) T();
    }
  }
  void assign(size_t n, const T& value) {
    clear();
    reserve(n);
    while (size_ < n) new (data_ + size_++) T(value);
  }

  // Hands the elements' storage (null when nothing was ever reserved) to the caller, who frees it
  // with `::operator delete`; the list is left empty. Only for elements without a destructor.
  T* take_storage() {
    static_assert(kTrivial);
    size_ = capacity_ = 0;
    return utf::replace(data_, nullptr);
  }

  friend bool operator==(const List& a, const List& b) {
    if (a.size_ != b.size_) return false;
    for (size_t i = 0; i < a.size_; ++i) {
      if (!(a.data_[i] == b.data_[i])) return false;
    }
    return true;
  }

 private:
  // Elements that are copied as bytes and need no destructor call: loops over them would cost a
  // call per element in the unoptimized builds of the core.
  static constexpr bool kTrivial = __is_trivially_copyable(T);

  void truncate(size_t n) {
    if constexpr (kTrivial) {
      if (n < size_) size_ = n;
    } else {
      while (size_ > n) data_[--size_].~T();
    }
  }
  void relocate(size_t capacity) {
    T* fresh = static_cast<T*>(::operator new(capacity * sizeof(T)));
    if constexpr (kTrivial) {
      if (size_ != 0) std::memcpy(static_cast<void*>(fresh), data_, size_ * sizeof(T));
    } else {
      for (size_t i = 0; i < size_; ++i) {
        new (fresh + i) T(utf::move(data_[i]));
        data_[i].~T();
      }
    }
    ::operator delete(data_);
    data_ = fresh;
    capacity_ = capacity;
  }
  void release() {
    truncate(0);
    ::operator delete(data_);
    data_ = nullptr;
    capacity_ = 0;
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// A view of a list's elements, or of any contiguous run of them, that does not change them: a
// pointer and a count. It stays valid while the elements neither move nor die.
template <class T>
class ListView {
 public:
  ListView() = default;
  ListView(const T* data, size_t size) : data_(data), size_(size) {}
  ListView(const List<T>& list)  // NOLINT: views a list wherever one is passed
      : data_(list.data()), size_(list.size()) {}

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T* data() const { return data_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  const T& operator[](size_t i) const { return data_[i]; }

 private:
  const T* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace utf
