// Sorting and binary search over small lists (why the core has its own: base/README.md).
#pragma once

#include <cstddef>

#include "base/list.h"
#include "base/utility.h"

namespace utf {

// Sorts `v` by `key(element)`, ascending, in O(n log n) and without allocating (a heap sort; the
// order of equal keys is unspecified).
template <class T, class Key>
void sort_by_key(List<T>& v, Key key) {
  const size_t n = v.size();
  auto sift_down = [&](size_t root, size_t end) {
    while (2 * root + 1 < end) {
      size_t child = 2 * root + 1;
      if (child + 1 < end && key(v[child]) < key(v[child + 1])) ++child;
      if (!(key(v[root]) < key(v[child]))) return;
      utf::swap(v[root], v[child]);
      root = child;
    }
  };
  for (size_t i = n / 2; i-- > 0;) sift_down(i, n);
  for (size_t end = n; end > 1; --end) {
    utf::swap(v[0], v[end - 1]);
    sift_down(0, end - 1);
  }
}

// The index of the first element of `v` (sorted by `key`) whose key is not below `at`, or
// `v.size()`.
template <class T, class Key, class K>
size_t first_not_below(const List<T>& v, const K& at, Key key) {
  size_t low = 0, high = v.size();
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    if (key(v[mid]) < at) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

}  // namespace utf
