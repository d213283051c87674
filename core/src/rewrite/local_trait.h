// The local trait of a method rewrite and its impl.
//
// The inner function moves out of the impl block into a local impl of a local trait, declared in
// the wrapper's body, where three things the impl block gave it are missing: the impl's trait in
// scope (the wrapper imports it), the self type, which the local trait's declaration knows only
// as its implementor `Self`, and the impl's trait, through which `Self::Item` resolves.
//
// The local trait is implemented for the self type alone, so its declaration says that type
// wherever the signature says `Self`, and needs no `Sized` for `Result<Self, E>`. (A trait object
// self type keeps `Self`: written out, it would take the object lifetime of its new place.) An
// associated type that the impl block defines, `Self::Item`, becomes `<Type as Trait>::Item` in the
// declaration and `<Self as Trait>::Item` in the local impl's signature, which says exactly what
// the impl block meant. Other `Self::X` types, of the trait's supertraits (`DoubleEndedIterator`'s
// `Item`) or in the body, resolve only through the impl's trait: the local trait then takes it as
// a supertrait, and `Sized` with it unless the self type may be unsized by its syntax (`str`, a
// slice, a trait object, a type holding a `?Sized` parameter), since a parameter of the trait may
// default to `Self`, which needs `Sized` there (`Add<Rhs = Self>`). The lifetimes that the impl's
// trait and self type elide (`impl Add<&F> for &F`) become parameters of the local trait and impl,
// `'__elided_0` and on, so that both can name them. The types of the impl header give the impl
// implied bounds (`&'a K` says `K: 'a`) that the local trait and impl, whose headers lack those
// types, state in their where clauses. A self type with lifetimes and further parameters may imply
// bounds its syntax does not show (`SD<'a, T>` holding a `&'a T` says `T: 'a`), which only the
// local impl's header proves: its declaration keeps `Self` in the method's bounds, with `Sized`
// where the self type is sized, and resolves every `Self::X` through the supertrait. Tokens in the
// arguments of a macro call are the macro's input and stay as written.
#pragma once

#include <cstdint>

#include "base/list.h"
#include "base/str.h"
#include "rewrite/rewrite.h"

namespace utf::rewrite {

class LocalTrait {
 public:
  // `names` gives the generated lifetime names.
  LocalTrait(Names& names, const TokenBuffer& in, const syntax::ImplItem& impl,
             const syntax::FnItem& fn);

  // The tokens of the trait's path for `use PATH as _;`; empty when none can be written.
  const List<uint32_t>& use_path() const { return use_path_; }

  // `: Trait + ::core::marker::Sized` when the local trait needs the impl's trait as a supertrait;
  // nothing otherwise.
  void supertraits(Builder& out) const;
  bool has_supertrait() const { return supertrait_; }

  // The local trait's generic parameters: the elided lifetimes named, then the impl's own, in
  // declaration form (`<'__elided_0, 'a, T: Copy>`), argument form (`<'__elided_0, 'a, T>`), and
  // as the wrapper's call names them (`<'_, 'a, T>`). Nothing when there are none.
  void declare_generics(Builder& out) const;
  void generic_arguments(Builder& out) const;
  void call_arguments(Builder& out) const;
  // The impl's self type with its elided lifetimes named.
  void self_type(Builder& out) const;
  // The impl's where clause, in the local trait's declaration and in the local impl.
  void declared_where(Builder& out) const;
  void implemented_where(Builder& out) const;
  // After the method's where clause in the declaration: the bounds `T: 'a` that the references
  // `&'a T` in the method's bounds need, where the self type may imply them (`W<'a, T>` holding a
  // `&'a T`) for the impl block but the declaration cannot see them. Nothing otherwise; true
  // when it wrote any.
  bool declared_method_bounds(Builder& out) const;

  // A piece of the method's signature (a type, a generic parameter, a where clause, the return
  // type) as the local trait declares it and as the local impl's function writes it.
  void declared(Builder& out, syntax::Range piece) const;
  void implemented(Builder& out, syntax::Range piece) const;

  // An edit of the copied tokens [at, end): what the rewrite writes instead.
  struct Edit {
    enum class Kind : uint8_t { Lifetime, SelfType, SelfPath, Capture };
    uint32_t at = 0;
    uint32_t end = 0;
    uint32_t self_token = 0;  // SelfType and SelfPath: the `Self` token (`Self::` or `<Self>::`)
    Kind kind = Kind::SelfType;
    bool in_expression = false;  // SelfPath: in an array length or a const block
    uint32_t lifetime = 0;       // Lifetime: which elided lifetime
  };
  enum class Mode : uint8_t { Declaration, Implementation };

 private:
  void copy(Builder& out, syntax::Range r, const List<Edit>& edits, Mode mode) const;
  void apply(Builder& out, const Edit& e, Mode mode) const;
  bool is_own_type(uint32_t ident) const;
  bool in_bounds(uint32_t at) const;  // in the method's generic parameters or where clause
  void subject(Builder& out, uint32_t self_token, Mode mode) const;
  void lifetime(Builder& out, uint32_t n) const;
  void generics(Builder& out, bool declaration, bool call) const;
  void where(Builder& out, Mode mode) const;
  void find_implied_outlives(syntax::Range r);
  void find_bound_outlives(syntax::Range r);
  const Edit* lifetime_edit(uint32_t at) const;
  bool is_impl_lifetime(syntax::Range lifetime) const;
  bool may_not_outlive(syntax::Range type, bool in_self_type = false) const;

  // `Type: 'lt`, which a reference `&'lt Type` in the impl header implies.
  struct Outlives {
    syntax::Range type;
    syntax::Range lifetime;  // a named lifetime; empty for an elided one
    uint32_t elided = 0;     // which elided lifetime, when `lifetime` is empty
  };

  const TokenBuffer& in_;
  const syntax::ImplItem& impl_;
  List<uint32_t> use_path_;
  syntax::Range trait_;                    // the trait's path; empty for an inherent impl
  bool trait_object_ = false;              // the self type is `dyn ...`
  bool supertrait_ = false;                // the impl's trait is a supertrait of the local trait
  bool sized_ = false;                     // and so is `Sized`
  bool self_type_implies_bounds_ = false;  // which the local trait cannot state
  syntax::Range bound_params_;             // the method's generic parameters
  syntax::Range bound_where_;              // and its where clause
  List<Str> own_types_;                    // the associated types the impl block defines
  List<Edit> header_;                      // in the trait's path and the self type, in token order
  List<Str> elided_;                       // the names of the elided lifetimes
  List<Outlives> outlives_;                // the header's implied bounds, in token order
  List<Outlives> bound_outlives_;          // what the method's bounds need, in token order
};

// Appends `path` (a LocalTrait::use_path) for the wrapper's `use`, resolving as in the impl header.
void emit_use_path(Builder& out, const TokenBuffer& in, const List<uint32_t>& path);

}  // namespace utf::rewrite
