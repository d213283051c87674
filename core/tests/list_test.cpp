// The core's growable array of base/list.h: growth, aliasing, value semantics; views of lists.
#include "base/list.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using utf::List;
using utf::ListView;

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
