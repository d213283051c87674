// How a dispatcher chooses the copy it calls: the `cfg` predicates under which a copy is the
// direct call because the build enables its features, the per-target tests of a copy's features
// (`cfg!` and `std`'s detection macros), the panic when no copy can serve a call, and the helper
// module `__dispatch__` that makes the run-time choice once and caches it.
//
// Copies are numbered from 1 in the order written and tried from the last to the first. The
// cached number is 0 until the choice is made; a relaxed load suffices, since the choice is a
// pure function of the CPU. Each helper exists where a dispatched function that uses it does, so
// that none is dead code and the output needs no `allow`.
#pragma once

#include <initializer_list>

#include "base/function_ref.h"
#include "rewrite/runtime_dispatch.h"

namespace utf::rewrite {

// A function that the dispatcher forwards, as the helpers see it.
struct DispatchedFunction {
  const Item* item = nullptr;  // the definition whose `cfg` attributes the forwarder carries
  bool pointer = false;        // calls through a cached pointer, not by the cached number
};

class CopySelection {
 public:
  CopySelection(Builder& out, Names& names, const TokenBuffer& attr, const TokenBuffer& in,
                const Item& module, const List<DispatchCopy>& copies, bool no_std);

  // `#[cfg(predicate)]`.
  void cfg(syntax::SpanId at, FunctionRef<void()> predicate);
  // `#[cfg(all(condition))]` of copy k, or nothing for a plain copy.
  void cfg_condition(size_t k, syntax::SpanId at);
  // Whether copy k can be the direct call: under run-time selection, no later copy may exist.
  bool may_be_direct(size_t k) const;
  // The predicate under which copy k is called directly: it exists with its features enabled,
  // and no later copy is chosen instead.
  void direct(size_t k, syntax::SpanId at);
  // `any(...)` of every direct predicate: the run-time path is compiled where it does not hold.
  void any_direct(syntax::SpanId at);
  // `::core::panic!` with the message that names the module and its feature sets.
  void panic(syntax::SpanId at);
  // `::core::` and the segments, resolved at the call site.
  void core_path(std::initializer_list<Str> segments, syntax::SpanId at);
  // `::core::sync::atomic::Ordering::Relaxed`.
  void relaxed(syntax::SpanId at);
  // The number of copy k, as the cache holds it: `k + 1`.
  Str copy_number(size_t k);

  // The helper module, for the functions `dispatched`.
  void helpers(const List<DispatchedFunction>& dispatched);

 private:
  bool no_std() const { return no_std_; }
  bool condition(size_t k, syntax::SpanId at);
  void features_enabled(size_t k, syntax::SpanId at);
  void exists_enabled(size_t k, syntax::SpanId at);
  Str panic_message();
  void each_user(const List<DispatchedFunction>& dispatched, bool pointer,
                 FunctionRef<void(const Item&)> f) const;
  bool is_cfg(const syntax::Attribute& a) const;
  bool any_cfg(const List<DispatchedFunction>& dispatched, bool pointer) const;
  void where_used(const List<DispatchedFunction>& dispatched, bool pointer, syntax::SpanId at);
  Str supports(size_t k);
  void support(size_t k);

  Builder& out_;
  Names& names_;
  const TokenBuffer& attr_;
  const TokenBuffer& in_;
  const Item& module_;
  const List<DispatchCopy>& copies_;
  const bool no_std_;
  const syntax::SpanId cs_;
};

}  // namespace utf::rewrite
