// FunctionRef: a non-owning reference to a callable, as a parameter type for callbacks (why the
// core has its own: base/README.md).
//
// It holds a pointer to the callable and one to a function that calls it: no allocation. The
// callable must outlive the reference (a lambda passed straight to the call that takes it does).
// A default-constructed reference is empty and tests false.
#pragma once

#include "base/utility.h"

namespace utf {

template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  FunctionRef() = default;
  // Not for a reference itself, which copies as the class does.
  template <class F>
  FunctionRef(F&& f)  // NOLINT: implicit, as a callable converts to the parameter
      requires(!kSameType<Unqualified<F>, FunctionRef>)
      : object_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* object, Args... args) -> R {
          return (*static_cast<typename RemoveReference<F>::Type*>(object))(
              utf::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const { return call_(object_, utf::forward<Args>(args)...); }
  explicit operator bool() const { return call_ != nullptr; }

 private:
  void* object_ = nullptr;
  R (*call_)(void*, Args...) = nullptr;
};

}  // namespace utf
