// The core's texts as the standard library's, and back: for the code around the core (the dev
// library, tests, tools, fuzzers) that keeps its texts in `std::string` and `std::string_view`.
// The core's own views (`Str`, and `Text` and `TokenText`, which convert to it) name no standard
// string header; these functions convert explicitly where the two meet, without copying bytes.
#pragma once

#include <string_view>

#include "base/str.h"

namespace utf {

// The standard view of `s`'s bytes.
inline std::string_view sv(Str s) { return {s.data(), s.size()}; }

// The core's view of `s`'s bytes.
inline Str str(std::string_view s) { return {s.data(), s.size()}; }

}  // namespace utf
