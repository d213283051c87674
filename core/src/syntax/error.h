// Error values and the error-or-value result.
//
// An error is a message with a start and an end span. Errors made by the core have one span for
// both. `Expected<T>` holds either a value or an error; callers test it and pass the error on.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "syntax/token.h"

namespace utf::syntax {

struct Error {
  std::string message;
  SpanId start = kCallSite;
  SpanId end = kCallSite;
};

inline Error make_error(SpanId span, std::string_view message) {
  return Error{std::string(message), span, span};
}

template <class T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : v_(std::move(value)) {}
  Expected(Error error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }
  Error& error() { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace utf::syntax
