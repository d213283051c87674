// The guard that a `#[test]` function of the free-function shape carries, so that the test runs
// wherever the CPU has its features instead of silently compiling out.
//
// A test whose features the build enables calls its inner function directly. Otherwise, on
// targets whose standard library detects features at run time (x86, x86_64, aarch64), the test
// detects each feature of the set; when one is missing it writes a line naming the missing ones
// straight to stderr, past the test harness's output capture (stable Rust has no run-time way to
// mark a test ignored), and returns as passed. On other targets the test is compiled only when
// the build enables the features.
#pragma once

#include "base/function_ref.h"
#include "base/str.h"
#include "rewrite/rewrite.h"

namespace utf::rewrite {

// Appends the test's `cfg` attribute: `#[cfg(any(all(target_feature = "avx2", ...),
// target_arch = "x86", target_arch = "x86_64", target_arch = "aarch64"))]`.
void emit_test_guard(Builder& out, Names& names, const Features& features);

// What a test returns: nothing, a value of a type it names (`()`, `Result<(), E>`,
// `ExitCode`), or `impl Termination`.
enum class TestResult : unsigned char { Unit, Value, Opaque };

// Appends the statement that skips the test on a CPU without the features, for the test named
// `name`, that returns `result`: nothing, or the success value of its type (`()`, `Ok` of one,
// or `ExitCode::SUCCESS`). For `impl Termination`, it also ends the wrapper's body: `call` writes
// the call of the inner function, whose result is returned as it is when the build enables the
// features, and otherwise in a type that reports it or the skip; the result is then true.
// `should_panic`, when set, is the test's `should_panic` message (a literal, or empty without
// one): the skip panics with it instead, so that the skipped test passes as one that panicked.
bool emit_test_skip(Builder& out, Names& names, const Features& features, Str name,
                    TestResult result, FunctionRef<void()> call, syntax::Slice should_panic = {});

}  // namespace utf::rewrite
