// Opaque rounds: an entry run the way the Rust side runs it, with every brace group of the item
// sent without its contents until the core asks for them, compared with a run on the whole item.
// For the GoogleTest suites (every input of support.cpp) and the opaque_check tool (real crates).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "syntax/token.h"

namespace utf::dev {

// The item as one round sends it: every brace group not marked in `full` (by the item's token
// index) goes without its contents, and the tokens are numbered from `first_origin` as the
// exchange numbers them.
struct Sent {
  syntax::TokenBuffer buf;
  std::vector<uint32_t> original;  // the item's index of each token sent
};
Sent hollow(const syntax::TokenBuffer& item, uint32_t first_origin, const std::vector<bool>& full);

struct OpaqueRounds {
  std::string mismatch;  // empty when both runs give the same output, else what differs
  int rounds = 0;        // runs until the core asked for nothing more
};

// Runs the entry on `attr` and `item` (numbered as the exchange numbers them: the item's origins
// follow the attribute's) once on the whole item and once through the request rounds, resolves
// every reference in both outputs to the input tokens it stands for, and compares them.
OpaqueRounds run_opaque_rounds(bool specialize, const syntax::TokenBuffer& attr,
                               const syntax::TokenBuffer& item);

}  // namespace utf::dev
