// Checked preconditions.
//
// `UTF_DCHECK(cond)` states a condition the code relies on (a cursor step inside its scope, a copy
// of whole token trees, partners that point at each other). With `UTF_CHECKS` defined, as in the
// development, sanitizer and fuzzing builds, a failed check prints its file, line and condition to
// stderr and aborts; without it the check compiles to nothing and the condition is not evaluated.
#pragma once

#ifdef UTF_CHECKS
#include <cstdio>
#include <cstdlib>

namespace utf::detail {
[[noreturn]] inline void check_failed(const char* file, int line, const char* condition) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::abort();
}
}  // namespace utf::detail

#define UTF_DCHECK(cond) \
  ((cond) ? static_cast<void>(0) : ::utf::detail::check_failed(__FILE__, __LINE__, #cond))
#else
// `sizeof` names the condition's variables without evaluating it, so none goes unused.
#define UTF_DCHECK(cond) static_cast<void>(sizeof(!(cond)))
#endif
