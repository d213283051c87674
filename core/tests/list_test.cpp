// The core's growable array of base/list.h: growth, aliasing, value semantics, what a throwing
// constructor leaves behind, sizes too large to allocate; views of lists.
#include "base/list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "tracked.h"

namespace {

using utf::List;
using utf::ListView;
using utf::test::Tracked;

// Strings longer than the small-string buffer: a bad move or a double destruction shows under
// the sanitizers, a lost element in the comparison.
std::string text(int i) { return "element number " + std::to_string(i) + " of the list"; }

TEST(List, GrowsAndKeepsElementsOfEveryKind) {
  List<uint32_t> numbers;
  List<std::string> texts;
  for (int i = 0; i < 1000; ++i) {
    numbers.push_back(static_cast<uint32_t>(i));
    texts.emplace_back(text(i));
  }
  ASSERT_EQ(numbers.size(), 1000u);
  ASSERT_EQ(texts.size(), 1000u);
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(numbers[i], static_cast<uint32_t>(i));
    EXPECT_EQ(texts[i], text(i));
  }
  EXPECT_EQ(texts.front(), text(0));
  EXPECT_EQ(texts.back(), text(999));
}

TEST(List, AppendingItsOwnElementWhileGrowing) {
  List<std::string> texts{text(0)};
  for (int i = 0; i < 100; ++i) texts.push_back(texts.back());  // a reference into the list
  List<uint32_t> numbers{7};
  for (int i = 0; i < 100; ++i) numbers.push_back(numbers[0]);
  for (const std::string& t : texts) EXPECT_EQ(t, text(0));
  for (uint32_t n : numbers) EXPECT_EQ(n, 7u);
}

// Appending or assigning its own elements, as bytes and as objects, at capacity (the storage moves
// while the copies are made) and below it.
TEST(List, AppendsAndAssignsItsOwnElements) {
  List<uint32_t> numbers{1, 2, 3};
  List<std::string> texts{text(1), text(2), text(3)};
  for (int round = 0; round < 6; ++round) {
    numbers.append(numbers.begin(), numbers.end());
    texts.append(texts.begin(), texts.end());
  }
  ASSERT_EQ(numbers.size(), 3u << 6);
  ASSERT_EQ(texts.size(), 3u << 6);
  for (size_t i = 0; i < numbers.size(); ++i) {
    EXPECT_EQ(numbers[i], i % 3 + 1);
    EXPECT_EQ(texts[i], text(static_cast<int>(i % 3 + 1)));
  }
  texts.append(texts.end() - 2, texts.end());  // below capacity: no storage moves
  EXPECT_EQ(texts.back(), text(3));
  numbers.assign(1000, numbers[1]);
  texts.assign(1000, texts[1]);
  texts.assign(2, texts[999]);
  ASSERT_EQ(numbers.size(), 1000u);
  for (uint32_t n : numbers) ASSERT_EQ(n, 2u) << "assign(n, value) of its own element";
  EXPECT_EQ(texts, (List<std::string>{text(2), text(2)}));
}

// What one operation does to a list of the elements 1, 2, 3 when `other` holds 7, 8, 9.
struct Operation {
  const char* name;
  void (*run)(List<Tracked>& v, const List<Tracked>& other);
  std::vector<int> expect;
  // Whether a throwing construction leaves the list as it was (else it is left valid).
  bool unchanged_on_throw = true;
};

const Operation kOperations[] = {
    {"push_back", [](auto& v, auto& other) { v.push_back(other[0]); }, {1, 2, 3, 7}},
    {"push_back own", [](auto& v, auto&) { v.push_back(v[0]); }, {1, 2, 3, 1}},
    {"emplace_back own", [](auto& v, auto&) { v.emplace_back(v.back()); }, {1, 2, 3, 3}},
    {"emplace_back default", [](auto& v, auto&) { v.emplace_back(); }, {1, 2, 3, 0}},
    {"append",
     [](auto& v, auto& other) { v.append(other.begin(), other.end()); },
     {1, 2, 3, 7, 8, 9}},
    {"append own", [](auto& v, auto&) { v.append(v.begin(), v.end()); }, {1, 2, 3, 1, 2, 3}},
    {"append own part", [](auto& v, auto&) { v.append(v.begin() + 1, v.end()); }, {1, 2, 3, 2, 3}},
    {"append own by iterator",
     [](auto& v, auto&) {
       v.append(std::make_reverse_iterator(v.end()), std::make_reverse_iterator(v.begin()));
     },
     {1, 2, 3, 3, 2, 1}},
    {"resize", [](auto& v, auto&) { v.resize(5); }, {1, 2, 3, 0, 0}},
    {"assign own", [](auto& v, auto&) { v.assign(4, v[1]); }, {2, 2, 2, 2}},
    {"assign", [](auto& v, auto& other) { v.assign(2, other[2]); }, {9, 9}},
    {"copy", [](auto& v, auto& other) { v = List<Tracked>(other); }, {7, 8, 9}},
    {"initializer list",
     [](auto& v, auto&) {
       v = {Tracked(4), Tracked(5)};
     },
     {4, 5}},
    {"copy assignment", [](auto& v, auto& other) { v = other; }, {7, 8, 9}, false},
};

std::vector<int> values(const List<Tracked>& v) {
  std::vector<int> out;
  for (const Tracked& t : v) out.push_back(t.value());
  return out;
}

// Every operation that constructs elements, with the first, second, ... construction throwing
// until it succeeds, at capacity (it grows) and below it: no element is lost, leaked, destroyed
// twice or left as garbage, and the list is as it was (or, for copy assignment, valid).
TEST(List, AThrowingConstructorLeavesNoGarbageAndNoLeak) {
  for (const Operation& op : kOperations) {
    for (bool spare : {false, true}) {
      SCOPED_TRACE(std::string(op.name) + (spare ? ", below capacity" : ", at capacity"));
      for (int throw_at = 0;; ++throw_at) {
        ASSERT_LT(throw_at, 20) << "never succeeds";
        Tracked::builds_left = -1;
        {
          const List<Tracked> other{Tracked(7), Tracked(8), Tracked(9)};
          List<Tracked> v;
          v.reserve(spare ? 16 : 3);
          for (int i = 1; i <= 3; ++i) v.emplace_back(i);
          ASSERT_EQ(v.capacity(), spare ? 16u : 3u);
          Tracked::builds_left = throw_at;
          bool threw = false;
          try {
            op.run(v, other);
          } catch (const std::bad_alloc&) {
            threw = true;
          }
          Tracked::builds_left = -1;
          EXPECT_EQ(Tracked::live, static_cast<int>(v.size() + other.size())) << throw_at;
          EXPECT_EQ(values(other), (std::vector<int>{7, 8, 9}));
          if (!threw) {
            EXPECT_EQ(values(v), op.expect);
          } else if (op.unchanged_on_throw) {
            EXPECT_EQ(values(v), (std::vector<int>{1, 2, 3})) << "throw at " << throw_at;
          } else {
            for (const Tracked& t : v) EXPECT_NE(t.value(), -1) << "a moved-from element";
          }
          if (!threw) break;
        }
        ASSERT_EQ(Tracked::live, 0) << "throw at " << throw_at;
      }
    }
  }
}

// A size whose bytes a `size_t` cannot count throws before anything is allocated (a wrapped
// product would allocate a small block and write past it), and leaves the list as it was.
TEST(List, SizesBeyondTheAddressSpaceThrowBadAlloc) {
  List<uint64_t> numbers{1, 2, 3};
  const size_t too_many = SIZE_MAX / sizeof(uint64_t) + 1;
  EXPECT_THROW(numbers.reserve(too_many), std::bad_alloc);
  EXPECT_THROW(numbers.resize(too_many), std::bad_alloc);
  EXPECT_THROW(numbers.assign(too_many, 0), std::bad_alloc);
  EXPECT_THROW(numbers.append_uninitialized(too_many - 3), std::bad_alloc);
  EXPECT_THROW(numbers.append_uninitialized(SIZE_MAX - 1), std::bad_alloc);  // the count wraps
  EXPECT_EQ(numbers, (List<uint64_t>{1, 2, 3}));
  {
    List<Tracked> objects;
    objects.emplace_back(1);
    EXPECT_THROW(objects.resize(SIZE_MAX / sizeof(Tracked) + 1), std::bad_alloc);
    EXPECT_THROW(objects.reserve(SIZE_MAX), std::bad_alloc);
    EXPECT_EQ(values(objects), std::vector<int>{1});
  }
  EXPECT_EQ(Tracked::live, 0);
}

// Elements as aligned as `::operator new` aligns are aligned in the list (a more aligned type is
// refused at compile time).
TEST(List, KeepsElementsAligned) {
  struct alignas(__STDCPP_DEFAULT_NEW_ALIGNMENT__) Wide {
    char byte;
  };
  List<Wide> wide;
  for (int i = 0; i < 100; ++i) wide.push_back(Wide{static_cast<char>(i)});
  for (const Wide& w : wide) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&w) % alignof(Wide), 0u);
  }
  EXPECT_EQ(wide[99].byte, 99);
}

// Bytes added for the caller to write, with the capacity doubling as it grows, and the storage
// handed over with them; the list can be used again afterwards.
TEST(List, GrowsUninitializedAndHandsOverItsStorage) {
  List<uint8_t> bytes;
  EXPECT_EQ(bytes.take_storage(), nullptr);  // nothing reserved: nothing to free
  uint8_t* first = bytes.append_uninitialized(3);
  EXPECT_EQ(first, bytes.data());
  for (uint8_t i = 0; i < 3; ++i) first[i] = i;
  while (bytes.size() < bytes.capacity()) {
    const auto next = static_cast<uint8_t>(bytes.size());
    *bytes.append_uninitialized(1) = next;
  }
  const size_t full = bytes.capacity();
  *bytes.append_uninitialized(1) = static_cast<uint8_t>(full);
  EXPECT_GE(bytes.capacity(), 2 * full);
  EXPECT_EQ(bytes.size(), full + 1);
  uint8_t* many = bytes.append_uninitialized(1000);  // beyond doubling: room for all of them
  EXPECT_EQ(many, bytes.data() + full + 1);
  EXPECT_GE(bytes.capacity(), full + 1001);
  for (size_t i = 0; i < 1000; ++i) many[i] = static_cast<uint8_t>(full + 1 + i);

  const size_t size = bytes.size();
  const uint8_t* data = bytes.data();
  uint8_t* taken = bytes.take_storage();
  EXPECT_EQ(taken, data);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(bytes.capacity(), 0u);
  EXPECT_EQ(bytes.data(), nullptr);
  for (size_t i = 0; i < size; ++i) ASSERT_EQ(taken[i], static_cast<uint8_t>(i)) << i;
  ::operator delete(taken);
  bytes.push_back(9);
  EXPECT_EQ(bytes, List<uint8_t>{9});
}

#ifdef UTF_CHECKS
// The preconditions are checked in the checking builds.
TEST(ListDeathTest, ChecksIndicesAndPops) {
  List<int> numbers{1, 2, 3};
  const ListView<int> view = numbers;
  EXPECT_DEATH(static_cast<void>(numbers[3]), "check failed");
  EXPECT_DEATH(static_cast<void>(view[3]), "check failed");
  List<int> none;
  EXPECT_DEATH(none.pop_back(), "check failed");
  EXPECT_DEATH(static_cast<void>(none.back()), "check failed");
}
#endif

TEST(List, CopiesMovesAndCompares) {
  List<std::string> a{text(1), text(2), text(3)};
  List<std::string> copy = a;
  EXPECT_EQ(copy, a);
  const std::string* storage = a.data();
  List<std::string> moved = std::move(a);
  EXPECT_EQ(moved.data(), storage);  // views into moved-from storage stay valid
  EXPECT_TRUE(a.empty());            // NOLINT: a moved-from list is empty
  EXPECT_EQ(moved, copy);
  copy.pop_back();
  EXPECT_FALSE(copy == moved);
  copy = moved;
  EXPECT_EQ(copy, moved);
  copy = copy;  // self-assignment keeps the elements
  EXPECT_EQ(copy, moved);
  moved = List<std::string>{text(9)};
  EXPECT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0], text(9));
}

TEST(List, ResizesAssignsAndAppends) {
  List<std::string> texts{text(1), text(2), text(3)};
  texts.resize(1);
  EXPECT_EQ(texts, (List<std::string>{text(1)}));
  texts.resize(3);
  EXPECT_EQ(texts, (List<std::string>{text(1), "", ""}));
  texts.assign(4, text(5));
  EXPECT_EQ(texts, (List<std::string>{text(5), text(5), text(5), text(5)}));
  const std::string more[] = {text(6), text(7)};
  texts.append(more, more + 2);
  EXPECT_EQ(texts.size(), 6u);
  EXPECT_EQ(texts[5], text(7));
  texts.reserve(100);
  EXPECT_GE(texts.capacity(), 100u);
  EXPECT_EQ(texts[4], text(6));
  texts.clear();
  EXPECT_TRUE(texts.empty());
  List<char> chars(more[0].begin(), more[0].end());
  EXPECT_EQ(std::string(chars.begin(), chars.end()), text(6));
  // Value-initialized elements copied as bytes: zero bytes, or what the default constructor sets.
  struct Seven {
    int n = 7;
  };
  List<Seven> sevens;
  sevens.resize(3);
  sevens.resize(9);
  List<uint32_t> zeros{1};
  zeros.resize(5);
  for (const Seven& s : sevens) EXPECT_EQ(s.n, 7);
  EXPECT_EQ(zeros, (List<uint32_t>{1, 0, 0, 0, 0}));
}

// A view sees the list's own elements, whole or in part, and a default one sees none.
TEST(ListView, ViewsTheElementsOfAListInPlace) {
  const List<std::string> texts{text(1), text(2), text(3)};
  const ListView<std::string> all = texts;
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all.data(), texts.data());
  EXPECT_EQ(all[2], text(3));
  std::string joined;
  for (const std::string& t : all) joined += t;
  EXPECT_EQ(joined, text(1) + text(2) + text(3));
  const ListView<std::string> tail(texts.data() + 1, 2);
  EXPECT_EQ(tail.begin(), &texts[1]);
  EXPECT_EQ(tail.end(), texts.end());
  const ListView<std::string> none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.begin(), none.end());
  EXPECT_TRUE(ListView<std::string>(List<std::string>()).empty());
}

}  // namespace
