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

// Marks in `full` the group of `item` opened at `open` and every brace group inside it: a group
// the core asks for comes from the Rust side with everything inside it.
void read_whole(const syntax::TokenBuffer& item, uint32_t open, std::vector<bool>& full);

struct OpaqueRounds {
  std::string mismatch;  // empty when every run gives the same output, else what differs
  // Runs with every brace group opaque until the core asked for it, and each group asked for sent
  // with its own brace groups opaque: the most any order of arrival asks of the core.
  int rounds = 0;
  // Runs as the Rust side makes them: the groups of bridge_read_bodies sent in full from the
  // first call, and each group asked for sent whole (read_whole).
  int bridge_rounds = 0;
};

// Runs the entry on `attr` and `item` (numbered as the exchange numbers them: the item's origins
// follow the attribute's) once on the whole item and twice through the request rounds, first
// with every brace group sent opaque, then as the Rust side sends them;
// resolves every reference in the outputs to the input tokens it stands for, and compares them.
OpaqueRounds run_opaque_rounds(bool specialize, const syntax::TokenBuffer& attr,
                               const syntax::TokenBuffer& item);

}  // namespace utf::dev
