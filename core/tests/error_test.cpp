// The results of syntax/error.h: `Expected` holds its value or its error and destroys exactly what
// it built; `Status` owns its error alone; `UTF_TRY` passes a failure on and lets a success
// through.
#include "syntax/error.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "std_text.h"
#include "tracked.h"

namespace {

using utf::sv;
using utf::syntax::Error;
using utf::syntax::Expected;
using utf::syntax::make_error;
using utf::syntax::SpanId;
using utf::syntax::Status;
using utf::syntax::ValueOfError;
using utf::test::Tracked;

TEST(Expected, HoldsAValueOrAnErrorAndDestroysWhatItBuilt) {
  {
    Expected<Tracked> value(Tracked(5));
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(value->value(), 5);
    EXPECT_EQ((*value).value(), 5);
    EXPECT_EQ(Tracked::live, 1);  // the argument moved in and died
    Expected<Tracked> moved(std::move(value));
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(moved.value().value(), 5);
    EXPECT_EQ(Tracked::live, 2);  // the moved-from one holds an empty value until it dies
  }
  EXPECT_EQ(Tracked::live, 0);
  {
    Expected<Tracked> error(make_error(SpanId(3), "refused"));
    EXPECT_FALSE(error.ok());
    EXPECT_FALSE(error);
    EXPECT_EQ(Tracked::live, 0) << "an error builds no value";
    EXPECT_EQ(sv(error.error().message), "refused");
    EXPECT_EQ(error.error().start, SpanId(3));
    EXPECT_EQ(error.error().end, SpanId(3));
    EXPECT_THROW(error.value(), ValueOfError);
    EXPECT_THROW(static_cast<void>(std::as_const(error).value()), ValueOfError);
    Expected<Tracked> moved(std::move(error));
    EXPECT_FALSE(moved.ok());
    EXPECT_EQ(sv(moved.error().message), "refused");
  }
  EXPECT_EQ(Tracked::live, 0);
}

TEST(Status, OwnsItsErrorAlone) {
  const Status success = Status::success();
  EXPECT_TRUE(success.ok());
  EXPECT_TRUE(Status().ok());
  Status failure(make_error(SpanId(1), "first"));
  ASSERT_FALSE(failure.ok());
  EXPECT_EQ(sv(failure.error().message), "first");
  Status moved(std::move(failure));
  EXPECT_TRUE(failure.ok());  // NOLINT: a moved-from status is a success
  EXPECT_EQ(sv(moved.error().message), "first");
  Status other(make_error(SpanId(2), "second"));
  other = std::move(moved);  // each error still has one owner, freed once
  EXPECT_EQ(sv(other.error().message), "first");
  EXPECT_EQ(sv(moved.error().message), "second");  // NOLINT: the assignment swaps
  other = Status::success();
  EXPECT_TRUE(other.ok());
}

Expected<int> parse_digit(char c) {
  if (c < '0' || c > '9') return make_error(SpanId(7), "not a digit");
  return c - '0';
}

// Adds the digits of `s` into `sum`, stopping at the first that is not one.
Status add_digits(std::string_view s, int& sum) {
  for (char c : s) {
    Expected<int> digit = parse_digit(c);
    UTF_TRY(Status(digit ? Status() : Status(utf::move(digit.error()))));
    sum += *digit;
  }
  return Status();
}

Expected<int> first_digit_twice(std::string_view s) {
  int sum = 0;
  UTF_TRY(add_digits(s.substr(0, 1), sum));
  UTF_TRY(parse_digit(s[0]));
  return 2 * sum;
}

TEST(Status, TryPassesFailuresOnAndSuccessesThrough) {
  int sum = 0;
  EXPECT_TRUE(add_digits("123", sum).ok());
  EXPECT_EQ(sum, 6);
  Status failed = add_digits("4x5", sum);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(sv(failed.error().message), "not a digit");
  EXPECT_EQ(failed.error().start, SpanId(7));
  EXPECT_EQ(sum, 10) << "the digits before the failure were added, none after";
  Expected<int> twice = first_digit_twice("4");
  ASSERT_TRUE(twice.ok());
  EXPECT_EQ(*twice, 8);
  Expected<int> refused = first_digit_twice("y");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(sv(refused.error().message), "not a digit");
}

}  // namespace
