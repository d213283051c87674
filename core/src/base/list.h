// The core's growable array (why the core has its own: base/README.md).
//
// Elements are contiguous and iterators are plain pointers. Growth at least doubles the capacity
// and moves the elements (a byte copy where the type allows it), so pointers into a list stay
// valid only while it does not grow; a moved list keeps its storage. Every element is constructed
// before it is counted, and new elements are built before the old storage is freed, so an
// argument may be an element of the list itself (`v.push_back(v[0])`, `v.append(v.begin(),
// v.end())`, `v.assign(n, v[1])`). An element constructor that throws leaves the list as it was
// (copy assignment: empty). Allocation failure, and a size whose bytes would not fit in a
// `size_t`, throw `std::bad_alloc`.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <new>

#include "base/utility.h"
#include "check.h"

namespace utf {

// The capacity of a list of `size` elements in `capacity` that `n` more must fit in, at most `max`
// (the most elements whose bytes a `size_t` counts): at least twice the present one, so that a
// list built one element at a time is copied O(log n) times.
inline size_t list_growth(size_t size, size_t capacity, size_t n, size_t max) {
  if (n > max - size) throw std::bad_alloc();
  const size_t doubled = capacity < 2 ? 4 : capacity < max / 2 ? 2 * capacity : max;
  return size + n > doubled ? size + n : doubled;
}

// Storage for `count` elements of `size` bytes; `std::bad_alloc` when their bytes are more than a
// `size_t` counts. (This and `list_growth` are shared by every element type: compiled once.)
inline void* list_storage(size_t count, size_t size) {
  if (count > static_cast<size_t>(-1) / size) throw std::bad_alloc();
  const size_t bytes = count * size;
  return ::operator new(bytes);
}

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
  T& operator[](size_t i) {
    UTF_DCHECK(i < size_);
    return data_[i];
  }
  const T& operator[](size_t i) const {
    UTF_DCHECK(i < size_);
    return data_[i];
  }
  T& front() {
    UTF_DCHECK(size_ != 0);
    return data_[0];
  }
  const T& front() const {
    UTF_DCHECK(size_ != 0);
    return data_[0];
  }
  T& back() {
    UTF_DCHECK(size_ != 0);
    return data_[size_ - 1];
  }
  const T& back() const {
    UTF_DCHECK(size_ != 0);
    return data_[size_ - 1];
  }

  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(utf::move(value)); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (const size_t size = size_; size != capacity_) {
      T* at = new (data_ + size) T(utf::forward<Args>(args)...);
      size_ = size + 1;
      return *at;
    }
    // The arguments may refer into this list: build the element before the storage moves. (One
    // move more than building it in the new storage, but `relocate` is shared by every caller.)
    T value(utf::forward<Args>(args)...);
    relocate(list_growth(size_, capacity_, 1, kMaxSize));
    T* at = new (data_ + size_) T(utf::move(value));
    ++size_;
    return *at;
  }
  // Appends copies of [first, last), a range that may be traversed twice.
  template <class It>
  void append(It first, It last) {
    size_t n = 0;
    for (It it = first; it != last; ++it) ++n;
    extend(n, [&](T* p) { new (p) T(*first++); });
  }
  void append(const T* first, const T* last) {
    const size_t n = static_cast<size_t>(last - first);
    if constexpr (kTrivial) {
      // What is copied may lie in this list: the new storage gets it before the old is freed.
      T* at = data_ + size_;
      T* fresh = nullptr;
      const size_t capacity = n <= capacity_ - size_ ? capacity_ : grown_by(n, fresh, at);
      if (n != 0) std::memcpy(static_cast<void*>(at), first, n * sizeof(T));
      if (fresh != nullptr) relocate(capacity, fresh);
      size_ += n;
    } else {
      extend(n, [&](T* p) { new (p) T(*first++); });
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
    const size_t size = size_;
    if (n > capacity_ - size) relocate(list_growth(size, capacity_, n, kMaxSize));
    size_ = size + n;
    return data_ + size;
  }
  void pop_back() {
    UTF_DCHECK(size_ != 0);
    data_[--size_].~T();
  }
  void clear() { truncate(0); }
  void reserve(size_t n) {
    if (n > capacity_) relocate(n);
  }
  // Shrinks to `n` elements, or grows with value-initialized ones.
  void resize(size_t n) {
    if (n <= size_) return truncate(n);
    if constexpr (noexcept(T()) && kTrivial) {
      if (n > capacity_) relocate(list_growth(size_, capacity_, n - size_, kMaxSize));
      if constexpr (__is_trivially_constructible(T)) {
        std::memset(static_cast<void*>(data_ + size_), 0, (n - size_) * sizeof(T));
        size_ = n;
      } else {
        for (; size_ < n; ++size_) new (data_ + size_) T();
      }
    } else {
      extend(n - size_, [](T* p) { new (p) T(); });
    }
  }
  // Replaces the elements with `n` copies of `value`, which may be one of them.
  void assign(size_t n, const T& value) {
    if constexpr (kTrivial) {
      const T copy = value;
      reserve(n);
      clear();
      for (; size_ < n; ++size_) new (data_ + size_) T(copy);
    } else {
      // The copies are made in new storage, which then replaces the old.
      List copies;
      copies.extend(n, [&](T* p) { new (p) T(value); });
      *this = utf::move(copies);
    }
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
  // The most elements whose bytes a `size_t` counts.
  static constexpr size_t kMaxSize = static_cast<size_t>(-1) / sizeof(T);

  // New storage for `n` more elements, of the capacity it returns, in `fresh`; `at` becomes the
  // place of the first of them there. The old elements move over (`relocate`) only once the new
  // ones are built, so what those copy may be one of the old ones.
  size_t grown_by(size_t n, T*& fresh, T*& at) const {
    const size_t capacity = list_growth(size_, capacity_, n, kMaxSize);
    fresh = static_cast<T*>(list_storage(capacity, sizeof(T)));
    at = fresh + size_;
    return capacity;
  }
  // Appends `n` elements, each constructed by `make(T* p)`, all or none: when one throws, those
  // made before it are destroyed, the list is as it was and the exception passes on.
  template <class Make>
  void extend(size_t n, Make make) {
    T* at = data_ + size_;
    T* fresh = nullptr;
    const size_t capacity = n <= capacity_ - size_ ? capacity_ : grown_by(n, fresh, at);
    size_t made = 0;
    try {
      for (; made < n; ++made) make(at + made);
    } catch (...) {
      while (made > 0) at[--made].~T();
      ::operator delete(fresh);
      throw;
    }
    if (fresh != nullptr) relocate(capacity, fresh);
    size_ += n;
  }
  // Moves the elements to `fresh` (new storage when null) of `capacity` elements and frees the old
  // storage.
  void relocate(size_t capacity, T* fresh = nullptr) {
    // `::operator new` aligns to the default alignment only.
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "over-aligned element type");
    if (fresh == nullptr) fresh = static_cast<T*>(list_storage(capacity, sizeof(T)));
    if constexpr (kTrivial) {
      if (size_ != 0) std::memcpy(static_cast<void*>(fresh), data_, size_ * sizeof(T));
    } else {
      // A move that could throw would leave elements in both places.
      static_assert(noexcept(T(utf::move(*data_))), "elements must move without throwing");
      for (size_t i = 0; i < size_; ++i) {
        new (fresh + i) T(utf::move(data_[i]));
        data_[i].~T();
      }
    }
    ::operator delete(data_);
    data_ = fresh;
    capacity_ = capacity;
  }
  void truncate(size_t n) {
    if constexpr (kTrivial) {
      if (n < size_) size_ = n;
    } else {
      while (size_ > n) data_[--size_].~T();
    }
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
  const T& operator[](size_t i) const {
    UTF_DCHECK(i < size_);
    return data_[i];
  }

 private:
  const T* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace utf
