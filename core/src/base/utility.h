// The core's moves: `move`, `forward`, `replace` (the standard `exchange`) and `swap`, and the two
// type traits the core needs (why the core has its own: base/README.md). They mean what the
// standard ones mean. Called qualified (`utf::move`), so that no standard overload joins in.
#pragma once

namespace utf {

// `T` without a reference, and without `const` and `volatile` after that.
template <class T>
struct RemoveReference {
  using Type = T;
};
template <class T>
struct RemoveReference<T&> {
  using Type = T;
};
template <class T>
struct RemoveReference<T&&> {
  using Type = T;
};
template <class T>
struct RemoveConst {
  using Type = T;
};
template <class T>
struct RemoveConst<const T> {
  using Type = T;
};
template <class T>
struct RemoveConst<volatile T> {
  using Type = T;
};
template <class T>
struct RemoveConst<const volatile T> {
  using Type = T;
};
template <class T>
using Unqualified = typename RemoveConst<typename RemoveReference<T>::Type>::Type;

// Whether `A` and `B` are the same type.
template <class A, class B>
inline constexpr bool kSameType = false;
template <class A>
inline constexpr bool kSameType<A, A> = true;

// `t` as an rvalue: what it holds may be moved away.
template <class T>
constexpr typename RemoveReference<T>::Type&& move(T&& t) noexcept {
  return static_cast<typename RemoveReference<T>::Type&&>(t);
}

// A forwarding reference passed on as the kind of reference it was given as.
template <class T>
constexpr T&& forward(typename RemoveReference<T>::Type& t) noexcept {
  return static_cast<T&&>(t);
}
template <class T>
constexpr T&& forward(typename RemoveReference<T>::Type&& t) noexcept {
  return static_cast<T&&>(t);
}

// Sets `target` to `value` and returns what it held before.
template <class T, class U = T>
constexpr T replace(T& target, U&& value) {
  T old = utf::move(target);
  target = utf::forward<U>(value);
  return old;
}

template <class T>
constexpr void swap(T& a, T& b) {
  T t = utf::move(a);
  a = utf::move(b);
  b = utf::move(t);
}

}  // namespace utf
