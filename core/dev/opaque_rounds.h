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

// The brace groups of `item` (by token index) that the Rust side sends in full from the first
// call: the bodies of modules and impl blocks, told by the first of the keywords `fn`, `mod` and
// `impl` since the last `;` or brace group of the same level.
std::vector<bool> bridge_read_bodies(const syntax::TokenBuffer& item);

struct OpaqueRounds {
  std::string mismatch;   // empty when every run gives the same output, else what differs
  int rounds = 0;         // runs with every brace group opaque until the core asked for no more
  int bridge_rounds = 0;  // the same with the groups of bridge_read_bodies sent in full
};

// Runs the entry on `attr` and `item` (numbered as the exchange numbers them: the item's origins
// follow the attribute's) once on the whole item and twice through the request rounds, first
// with every brace group sent opaque, then as the Rust side sends them (bridge_read_bodies);
// resolves every reference in the outputs to the input tokens it stands for, and compares them.
OpaqueRounds run_opaque_rounds(bool specialize, const syntax::TokenBuffer& attr,
                               const syntax::TokenBuffer& item);

}  // namespace utf::dev
