// Generated texts: the names the rewrite gives to what it adds to the user's code (`_impl_f`,
// `__ImplF__`, `__arg_0__`, `__elided_0`, a module copy's `simd_avx2`) and the literal texts it
// writes (a quoted feature name, a compile error's message).
//
// Every naming rule lives here, each a function of the input names and of the names that the
// function being rewritten already holds (`avoid`): a generated name that equals one of those gets
// the first free numeric suffix, so that it neither captures nor is captured by a name of the
// user's; without such an equal name it is the plain form. The interner stores
// each distinct text once, however often it is asked for, and a view it returns stays valid as
// long as the interner, or, after `hand_over`, as long as the buffer that took its storage: an
// entry hands it to the output buffer whose tokens view its texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "base/list.h"
#include "base/str.h"
#include "base/text.h"
#include "rewrite/feature_list.h"
#include "syntax/token.h"

namespace utf::rewrite {

class Names {
 public:
  // `text`, stored once.
  Str intern(Str text);

  // The identifiers (without `r#`) that the function being rewritten holds and that look like
  // generated names (`looks_generated`); the names below differ from all of them. Replaces the
  // previous function's.
  void avoid(List<Str> taken) { taken_ = utf::move(taken); }

  // The inner function of the function `name` (written raw or not): `_impl_name`, or
  // `_impl_name_K` with the first free K from 1.
  Str inner_function(Str name);
  // The local trait of the method `name`: `__Impl` and the name in upper camel case, then `__`
  // (`get_mut` gives `__ImplGetMut__`), or `__ImplGetMutK__`.
  Str local_trait(Str name);
  // The wrapper's binding of the wildcard parameter at `index`: `__arg_N__`, or `__arg_N_K__`.
  Str wildcard_argument(size_t index);
  // The identifier of the `n`th elided lifetime of an impl header (after its `'`): `__elided_N`,
  // or `__elided_N_K`.
  Str elided_lifetime(size_t n);
  // A module copy's name: the module's name (without `r#`) and the feature pieces, joined with
  // `_`; every character that cannot stand in an identifier becomes `_`.
  Str module_copy(Str module_name, const FeatureFilter& pieces);
  // A name that a dispatcher's forwarding function declares where its parameters are in scope:
  // `base`, or `baseK` with the first K from 1 that no name of `bound` (the parameters'
  // bindings, without `r#`) equals.
  Str unbound(Str base, const List<Str>& bound);
  // A plain string literal whose value is `value`.
  Str string_literal(Str value);

  // Moves the stored texts into `out`'s arena, where they live as long as `out`; the interner is
  // left empty.
  void hand_over(syntax::TokenBuffer& out);

 private:
  Str store(Str text);
  void grow_index();
  // The parts one after another, stored once: made in `scratch_`, so that a generated name costs
  // no text of its own before it is stored.
  Str intern_parts(std::initializer_list<Str> parts);
  // `head` and `tail`, or `head`, `separator`, K and `tail` with the first K from 1 that no name
  // of `taken` (by default `taken_`) equals.
  Str unused(Str head, Str separator, Str tail) { return unused(taken_, head, separator, tail); }
  Str unused(const List<Str>& taken, Str head, Str separator, Str tail);

  List<List<char>> chunks_;  // texts, back to back; a chunk never reallocates
  List<Str> index_;          // open addressing; an empty slot has no data
  size_t count_ = 0;
  Text scratch_;
  List<Str> taken_;
};

// The identifier `text` (without `r#`) starts like a generated name: `_impl_`, `__Impl`, `__arg_`
// or `__elided_`. Only such identifiers of a function can equal one of its generated names.
bool looks_generated(Str text);

// An identifier's text without its `r#` prefix.
Str unraw(Str ident);

}  // namespace utf::rewrite
