// Sorting and binary search of base/ordered.h, against a brute-force reference.
#include "base/ordered.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace utf {
namespace {

TEST(Ordered, SortsAndFindsLikeTheReference) {
  uint32_t seed = 12345;
  // A linear congruential step on unsigned 32-bit arithmetic, which wraps by definition, so each
  // run sees the same keys. The shift drops the low bits, whose periods are short.
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (size_t n : {0u, 1u, 2u, 3u, 7u, 64u, 1000u}) {
    utf::List<uint32_t> v;
    for (size_t i = 0; i < n; ++i) v.push_back(next() % (n + 1));  // with repeated keys
    std::vector<uint32_t> counts(n + 2, 0);
    for (uint32_t x : v) ++counts[x];
    sort_by_key(v, [](uint32_t x) { return x; });
    utf::List<uint32_t> expect;
    for (uint32_t k = 0; k < counts.size(); ++k)
      for (uint32_t c = 0; c < counts[k]; ++c) expect.push_back(k);
    ASSERT_EQ(v, expect) << "n = " << n;
    // Keys lie in 0..n, so the last probe, n + 1, is above every key and must give `v.size()`. For
    // n = 0 both probes expect 0.
    for (uint32_t at = 0; at <= n + 1; ++at) {
      size_t first = 0;
      while (first < v.size() && v[first] < at) ++first;
      EXPECT_EQ(first_not_below(v, at, [](uint32_t x) { return x; }), first);
    }
  }
}

}  // namespace
}  // namespace utf
