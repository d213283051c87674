// The two expansion entries, on decoded token buffers.
//
// `attr` holds the attribute's argument tokens and `item` the annotated item's tokens. The result
// is the replacement stream: the rewrite, or compile-error output. Tokens copied from the input
// keep their `origin`, so the encoder can send them back as references; `copied` says whether
// groups copied whole keep their contents (see syntax::CopiedGroups).
#pragma once

#include <cstdint>

#include "base/list.h"
#include "syntax/builder.h"
#include "syntax/token.h"

namespace utf {

syntax::TokenBuffer expand_target_feature(
    const syntax::TokenBuffer& attr, const syntax::TokenBuffer& item,
    syntax::CopiedGroups copied = syntax::CopiedGroups::Whole);
syntax::TokenBuffer expand_specialize(const syntax::TokenBuffer& attr,
                                      const syntax::TokenBuffer& item,
                                      syntax::CopiedGroups copied = syntax::CopiedGroups::Whole);

// One run as utf1_expand makes it, on decoded inputs numbered as the exchange numbers them (the
// item's origins follow the attribute's): `out` is the output ready to encode (origins kept only
// on exact copies, invisible groups kept, groups copied whole without their contents), unless the
// run read into opaque groups: then `requests` lists their numbers, each once, and `out` is to be
// discarded. `copied` is for tests, which compare the encoded output of both ways.
struct Run {
  syntax::TokenBuffer out;
  List<uint32_t> requests;
};
Run run_entry(bool specialize, syntax::TokenBuffer& attr, syntax::TokenBuffer& item,
              syntax::CopiedGroups copied = syntax::CopiedGroups::Referenced);
// The same run with `out` as the rewrite left it, its origins not yet checked: for
// exchange::encode_exact, which checks them as it encodes.
Run run_rewrite(bool specialize, syntax::TokenBuffer& attr, syntax::TokenBuffer& item,
                syntax::CopiedGroups copied = syntax::CopiedGroups::Referenced);

}  // namespace utf
