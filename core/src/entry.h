// The two expansion entries, on decoded token buffers.
//
// `attr` holds the attribute's argument tokens and `item` the annotated item's tokens. The result
// is the replacement stream: the rewrite, or compile-error output. Tokens copied from the input
// keep their `origin`, so the encoder can send them back as references.
#pragma once

#include "syntax/token.h"

namespace utf {

syntax::TokenBuffer expand_target_feature(const syntax::TokenBuffer& attr,
                                          const syntax::TokenBuffer& item);
syntax::TokenBuffer expand_specialize(const syntax::TokenBuffer& attr,
                                      const syntax::TokenBuffer& item);

}  // namespace utf
