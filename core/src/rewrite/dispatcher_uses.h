// The `use` items of a specialized module that its dispatcher repeats, so that the forwarded
// signatures name what they name in the copies, and the docs' links resolve as they do there.
//
// The dispatcher holds only the forwarding functions, so an import that no forwarded signature
// needs would be an unused import there. Each `use` tree is taken apart into one `use` per name:
// a name that a signature starts a path with is imported plainly, any other under `#[cfg(doc)]`,
// for rustdoc alone, which does not report unused imports. A glob import is imported plainly,
// under `#[allow(unused_imports)]`, only when a signature starts a path with a name that nothing
// else explains (an explicit import, the function's own generic parameters, a primitive type,
// the prelude); which glob provides such a name cannot be known here. A `pub` import is a
// re-export and is repeated whole, as are imports holding invisible groups, whose parts cannot be
// taken apart, and trees of groups nested more than a few deep (both under the `allow`). Imports
// that start at `self` name items of the module, which the dispatcher lacks, and imports carrying
// markers differ between the copies: neither is repeated.
#pragma once

#include "rewrite/rewrite.h"

namespace utf::rewrite {

// Appends the imports of the module's `items` that the signatures of the functions `dispatched`
// need; `at` is the span of the attributes the output adds.
void emit_dispatcher_uses(Builder& out, const TokenBuffer& in, const List<Item>& items,
                          const List<const Item*>& dispatched, syntax::SpanId at);

}  // namespace utf::rewrite
