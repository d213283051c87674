// The dispatcher that `dispatch` adds beside a specialized module's copies: a module with the
// annotated module's name, visibility, docs and `cfg`, holding one safe function per exported
// function of the module that calls the same function of the best copy this CPU supports.
//
// Copies are tried from the last written to the first. A copy qualifies when its `conditional`
// holds and each of its features is enabled at compile time or, on x86, x86_64 and aarch64,
// detected at run time by the standard library's macros; none qualifying is a panic that names
// the module and its feature sets. The choice is made once per process: a function without
// generic parameters calls through a function pointer that starts out at a cold resolver; a
// generic one matches a cached copy index, the best copy first, since a `static` in a generic
// function is one for all its instantiations. Where every feature of the best copy is enabled at
// compile time the function is a direct call. Under the `no_std` option the copy is chosen at
// compile time alone: the best one whose features the build enables.
//
// Exported: a free function directly in the module with a visibility other than private. A
// function of one name may be written once per copy with `for_target_feature` markers, as long
// as every copy keeps one and their signatures agree. The functions that cannot be forwarded are
// errors at their names, in their place in the dispatcher.
//
// This file writes the forwarding functions; copy_selection.h writes how the copy is chosen
// (the predicates, the feature tests and the cache), dispatcher_uses.h the repeated imports.
#pragma once

#include "rewrite/rewrite.h"
#include "rewrite/specialize_args.h"

namespace utf::rewrite {

// One copy of the module as the specialization emitted it.
struct DispatchCopy {
  Str name;                    // the copy's module name
  syntax::Slice condition;     // the `conditional` condition; no buffer for a plain copy
  FeatureFilter filter;        // the pieces that select its items
  FeatureFilter features;      // the features it enables: the non-empty pieces
  syntax::TokenIndex literal;  // its feature-set literal, in the attribute's buffer
};

// Appends the dispatcher of `module` for the copies, in the order written.
void emit_dispatcher(Builder& out, Names& names, const TokenBuffer& attr, const Dispatch& dispatch,
                     const TokenBuffer& in, const Item& module, const List<DispatchCopy>& copies);

}  // namespace utf::rewrite
