// Error values and the error-or-value result.
//
// An error is a message with a start and an end span, and the further messages of the same
// failure, reported after it (`also`). Errors made by the core have one span for both.
// `Expected<T>` holds either a value or an error, `Status` success or an error; callers test them
// and pass the error on (`UTF_TRY`), or collect every error of a step (`add_error`).
#pragma once

#include <new>

#include "base/list.h"
#include "base/str.h"
#include "base/text.h"
#include "base/utility.h"
#include "check.h"
#include "syntax/token.h"

namespace utf::syntax {

struct Error {
  Text message;
  SpanId start = SpanId::CallSite;
  SpanId end = SpanId::CallSite;
  List<Error> also;  // further messages, each without messages of its own
};

inline Error make_error(SpanId span, Str message) { return Error{Text(message), span, span, {}}; }

// Thrown when the value of an error is read, a fault of the core that the entry points report.
// `std::exception` comes with <new>, as the base of `std::bad_alloc` (no <exception>: see
// base/README.md).
struct ValueOfError : std::exception {
  const char* what() const noexcept override { return "the value of an error was read"; }
};

// The value lives in a union, constructed only on success; the error is a plain member (empty and
// unallocated on success). Move-only, as results are passed on, never kept. Reading the value of
// an error is a fault of the caller: it throws, and the entry points report the failure.
template <class T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : ok_(true) { ::new (static_cast<void*>(&value_)) T(utf::move(value)); }
  Expected(Error error) : error_(utf::move(error)) {}
  Expected(Expected&& other) : error_(utf::move(other.error_)), ok_(other.ok_) {
    if (ok_) ::new (static_cast<void*>(&value_)) T(utf::move(other.value_));
  }
  Expected& operator=(Expected&&) = delete;
  ~Expected() {
    if (ok_) value_.~T();
  }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  T& value() { return ok_ ? value_ : no_value(); }
  const T& value() const { return ok_ ? value_ : no_value(); }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }
  Error& error() { return error_; }

 private:
  [[noreturn]] static T& no_value() { throw ValueOfError(); }

  union {
    T value_;
  };
  Error error_;
  bool ok_ = false;
};

// Success, or an error: the result of a step that produces no value. A success is one null
// pointer, as most steps succeed; only a failure allocates its error. Reading the error of a
// success is a fault of the caller.
class [[nodiscard]] Status {
 public:
  Status() = default;  // success
  Status(Error error) : error_(new Error(utf::move(error))) {}
  Status(Status&& other) noexcept : error_(utf::replace(other.error_, nullptr)) {}
  Status& operator=(Status&& other) noexcept {
    utf::swap(error_, other.error_);
    return *this;
  }
  ~Status() { delete error_; }
  static Status success() { return Status(); }

  bool ok() const { return error_ == nullptr; }
  explicit operator bool() const { return ok(); }
  Error& error() {
    UTF_DCHECK(!ok());
    return *error_;
  }
  const Error& error() const {
    UTF_DCHECK(!ok());
    return *error_;
  }

 private:
  // Owned; a plain pointer (no <memory>: see base/README.md).
  Error* error_ = nullptr;
};

// Adds `error`, with its further messages, to the failure `into`, or makes `into` that failure.
inline void add_error(Status& into, Error error) {
  if (into) {
    into = Status(utf::move(error));
    return;
  }
  Error& first = into.error();
  List<Error> more = utf::move(error.also);
  error.also = List<Error>();
  first.also.push_back(utf::move(error));
  for (Error& e : more) first.also.push_back(utf::move(e));
}

// Returns the error of a failed `Expected` or `Status` from the enclosing function.
#define UTF_TRY(expr)                                    \
  do {                                                   \
    if (auto utf_try_result_ = (expr); !utf_try_result_) \
      return utf::move(utf_try_result_.error());         \
  } while (false)

}  // namespace utf::syntax
