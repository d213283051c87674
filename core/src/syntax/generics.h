// Parsing of generic parameter lists and where clauses (internal to the item parser).
#pragma once

#include "syntax/cursor.h"
#include "syntax/items.h"

namespace utf::syntax {

// Parses `<...>` at the cursor into `g.params`; returns the range of the angle brackets.
Expected<Range> parse_generic_params(Cursor& c, Generics& g);

// Parses an optional `where` clause: it ends before a brace group or `;` at angle depth zero.
void parse_where_clause(Cursor& c, Generics& g);

// True when the `<` at the cursor after `impl` opens generic parameters rather than a type.
bool impl_generics_follow(const Cursor& c);

}  // namespace utf::syntax
