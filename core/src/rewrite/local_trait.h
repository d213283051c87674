// What the local trait of a method rewrite needs beyond the method's signature. The inner function
// moves out of the impl block into a local impl, where things the impl block gave it are missing:
// the impl's trait in scope, its associated items behind `Self::`, and `Self: Sized`.
#pragma once

#include <cstdint>
#include <vector>

#include "rewrite/rewrite.h"

namespace utf::rewrite {

struct LocalTrait {
  std::vector<uint32_t> use_path;  // tokens of the path for `use`; empty when none can be written
  syntax::Range bound;             // the impl's trait as written, as a supertrait; empty when none
  bool sized = false;              // `Sized` as a supertrait
};

// Appends `path` (a LocalTrait::use_path) for the wrapper's `use`, resolving as in the impl header.
void emit_use_path(Builder& out, const TokenBuffer& in, const std::vector<uint32_t>& path);

LocalTrait local_trait(const TokenBuffer& in, const syntax::ImplItem& impl, const syntax::FnItem& fn);

}  // namespace utf::rewrite
