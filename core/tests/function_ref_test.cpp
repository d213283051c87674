// The callable reference of base/function_ref.h: it calls what it refers to, with the arguments
// passed as the signature says, and sees the callable's state rather than a copy of it.
#include "base/function_ref.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using utf::FunctionRef;

int apply(FunctionRef<int(int, int)> f, int a, int b) { return f(a, b); }

TEST(FunctionRef, CallsWithTheArgumentsAndReturnsTheResult) {
  EXPECT_EQ(apply([](int a, int b) { return a - b; }, 7, 3), 4);
  int base = 100;
  EXPECT_EQ(apply([&](int a, int b) { return base + a * b; }, 2, 5), 110);
  // A reference parameter refers to the caller's object; a move-only one is moved through.
  int counter = 0;
  FunctionRef<void(int&)> bump = [](int& n) { ++n; };
  bump(counter);
  bump(counter);
  EXPECT_EQ(counter, 2);
  auto take = [](std::unique_ptr<std::string> p) { return *p + "!"; };
  FunctionRef<std::string(std::unique_ptr<std::string>)> taker = take;
  EXPECT_EQ(taker(std::make_unique<std::string>("moved")), "moved!");
}

// The reference sees the callable itself: its state changes through calls, and a copy of the
// reference calls the same object.
TEST(FunctionRef, RefersToTheCallableItself) {
  struct Count {
    int calls = 0;
    int operator()() { return ++calls; }
  } count;
  FunctionRef<int()> f = count;
  EXPECT_EQ(f(), 1);
  const FunctionRef<int()> g = f;  // copies the reference, not the callable
  EXPECT_EQ(g(), 2);
  EXPECT_EQ(count.calls, 2);
  const auto constant = [] { return 42; };  // a const callable
  EXPECT_EQ(FunctionRef<int()>(constant)(), 42);
}

TEST(FunctionRef, AnEmptyReferenceTestsFalse) {
  const FunctionRef<void()> none;
  EXPECT_FALSE(none);
  auto nothing = [] {};
  EXPECT_TRUE(FunctionRef<void()>(nothing));
}

}  // namespace
