// An element type for the tests of the core's containers and results: it counts the live objects
// and throws `std::bad_alloc` from a chosen construction, as an element that owns memory does when
// memory runs out.
//
// Each object owns a heap cell holding its value, so that destroying garbage, destroying twice or
// leaking shows under the sanitizers, and `live` shows it in every build. Copies and default
// constructions count towards the throw; moves never throw (they take the cell, leaving an empty
// object behind, whose value reads as -1).
#pragma once

#include <new>

namespace utf::test {

class Tracked {
 public:
  // Objects alive now.
  static inline int live = 0;
  // The number of copies and default constructions that still succeed before one throws; negative
  // for none that throws.
  static inline int builds_left = -1;

  explicit Tracked(int value) : cell_(new int(value)) { ++live; }
  Tracked() : cell_(new int(0)) {
    may_throw();
    ++live;
  }
  Tracked(const Tracked& other) : cell_(other.cell_ == nullptr ? nullptr : new int(*other.cell_)) {
    may_throw();
    ++live;
  }
  Tracked(Tracked&& other) noexcept : cell_(other.cell_) {
    other.cell_ = nullptr;
    ++live;
  }
  Tracked& operator=(const Tracked& other) {
    if (this != &other) {
      Tracked copy(other);
      *this = static_cast<Tracked&&>(copy);
    }
    return *this;
  }
  Tracked& operator=(Tracked&& other) noexcept {
    int* old = cell_;
    cell_ = other.cell_;
    other.cell_ = old;
    return *this;
  }
  ~Tracked() {
    delete cell_;
    --live;
  }

  int value() const { return cell_ == nullptr ? -1 : *cell_; }
  friend bool operator==(const Tracked& a, const Tracked& b) { return a.value() == b.value(); }

 private:
  // Counts a construction towards the throw; throws (freeing the cell) when it is the one.
  void may_throw() {
    if (builds_left < 0 || builds_left-- > 0) return;
    delete cell_;
    throw std::bad_alloc();
  }

  int* cell_;
};

}  // namespace utf::test
