// Reading back the compile errors of an entry's output.
//
// The core writes every error as `::core::compile_error!{"message"}`: the path, a `!`, and a brace
// group holding exactly one string literal. Tests, tools and fuzzers find errors in an output
// through this one recogniser, so they agree on what an error is.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "syntax/token.h"

namespace utf {

struct CompileErrorAt {
  uint32_t start = 0;                      // index of the path's first `:`
  const syntax::Token* message = nullptr;  // the literal inside the braces
  bool made_by_core = false;               // created by the core, not copied from the input
};

// The compile error that starts at `i` of `b`, if one does.
std::optional<CompileErrorAt> compile_error_at(const syntax::TokenBuffer& b, uint32_t i);

// Every compile error of `b`, at any depth, in order.
std::vector<CompileErrorAt> compile_errors(const syntax::TokenBuffer& b);

}  // namespace utf
