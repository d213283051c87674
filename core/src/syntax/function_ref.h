// FunctionRef: a non-owning reference to a callable, as a parameter type for callbacks.
//
// It holds a pointer to the callable and one to a function that calls it: no allocation, and none
// of the weight of <functional>. The callable must outlive the reference (a lambda passed straight
// to the call that takes it does). A default-constructed reference is empty and tests false.
#pragma once

#include <type_traits>
#include <utility>

namespace utf::syntax {

template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  FunctionRef() = default;
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef>>>
  FunctionRef(F&& f)  // NOLINT: implicit, as a callable converts to the parameter
      : object_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* object, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }
  explicit operator bool() const { return call_ != nullptr; }

 private:
  void* object_ = nullptr;
  R (*call_)(void*, Args...) = nullptr;
};

}  // namespace utf::syntax
