// Box: the owner of one heap object, as `std::unique_ptr` is, without the weight of <memory>
// (which in C++20 mode parses in about as long as the rest of the core's standard headers).
//
// Invariant: a Box owns its object alone; moving it leaves the source empty.
#pragma once

#include <utility>

namespace utf::syntax {

template <class T>
class Box {
 public:
  Box() = default;
  Box(Box&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Box& operator=(Box&& other) noexcept {
    if (this != &other) {
      delete p_;
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  ~Box() { delete p_; }

  // A box holding a value-initialised T.
  static Box make() { return Box(new T()); }

  T& operator*() const { return *p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit Box(T* p) : p_(p) {}

  T* p_ = nullptr;
};

}  // namespace utf::syntax
