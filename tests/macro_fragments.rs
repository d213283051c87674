//! Code that `macro_rules!` substitutions put into annotated items means what it means without the
//! attribute: each macro below expands to the same items twice, once under an attribute and once
//! without, and the tests compare the two. Every kind of fragment stands where the rewrite
//! rebuilds the stream around it (module and impl bodies, specialized copies, items whose marker
//! was removed, bodies that start with an inner attribute, parameter lists).

#![cfg(any(target_arch = "x86", target_arch = "x86_64"))]
#![deny(warnings)]

use unsafe_target_feature::{unsafe_target_feature, unsafe_target_feature_specialize};

pub trait Size {
    fn size(&self) -> usize;
}

impl Size for u32 {
    fn size(&self) -> usize {
        4
    }
}

#[derive(Debug, PartialEq)]
pub struct Wrap(pub i32);

/// Module-level items, an impl block's associated const and methods, and functions whose bodies
/// start with an inner attribute, all built from fragments.
macro_rules! fragment_module {
    (
        $(#[$attr:meta])* mod $name:ident;
        expr $e:expr, literal $neg:literal, ty $t:ty, ty $rt:ty, pat $p:pat, pat $mp:pat,
        path $ctor:path, block $b:block, item $it:item, meta $m:meta, vis $v:vis,
        lifetime $l:lifetime, ident $id:ident
    ) => {
        $(#[$attr])*
        pub mod $name {
            use super::{Size, Wrap};

            pub const PRODUCT: i32 = $e * 2;
            pub static NEGATED: i32 = -$e;
            pub const POWER: i32 = $e.pow(2);
            pub const NEGATIVE_ABS: i32 = $neg.abs();
            pub const BLOCK: i32 = $b * 2;
            pub const WRAPPED: Wrap = $ctor(7);
            pub const NAME: &$l str = "static";
            pub const $id: i32 = 3;
            #[cfg(not($m))]
            pub const CONFIGURED: i32 = 1;
            #[cfg($m)]
            pub const CONFIGURED: i32 = 2;
            $v const VISIBLE: i32 = 4;
            $it

            pub struct Holder;

            impl Holder {
                pub const PRODUCT: i32 = $e * 3;

                pub fn get(&self) -> i32 {
                    $e * 4
                }
            }

            pub fn size(x: &$t) -> usize {
                x.size()
            }

            pub fn boxed_size(x: Box<$t>, refs: Vec<$rt>) -> usize {
                x.size() + refs.len()
            }

            pub fn body(x: i32) -> i32 {
                #![allow(unused_variables)]
                let unused = 0;
                $e * x
            }

            pub fn negative_method() -> i32 {
                #![allow(unused_variables)]
                let unused = 0;
                $neg.abs() + $neg.signum()
            }

            pub fn patterns(v: i32) -> i32 {
                #![allow(unused_variables, unused_mut)]
                let &$mp = &v;
                let $ctor(inner) = Wrap(v);
                match inner {
                    x @ $p => x * 10,
                    $neg..=5 => 5,
                    _ => 0,
                }
            }
        }
    };
}

macro_rules! both_modules {
    ($($fragments:tt)*) => {
        fragment_module!(#[unsafe_target_feature("sse2")] mod with; $($fragments)*);
        fragment_module!(mod without; $($fragments)*);
    };
}

both_modules!(
    expr 1i32 + 2, literal -1i32, ty dyn Size + Send, ty &'static str, pat 3 | 4, pat mut y,
    path self::Wrap, block { 2 + 3 }, item pub const FROM_ITEM: i32 = 7;, meta all(),
    vis pub(crate), lifetime 'static, ident NAMED
);

#[test]
fn module_items_keep_the_fragments_grouping() {
    assert_eq!(with::PRODUCT, without::PRODUCT);
    assert_eq!(with::PRODUCT, 6);
    assert_eq!(with::NEGATED, without::NEGATED);
    assert_eq!(with::POWER, without::POWER);
    assert_eq!(with::POWER, 9);
    assert_eq!(with::NEGATIVE_ABS, without::NEGATIVE_ABS);
    assert_eq!(with::NEGATIVE_ABS, 1);
    assert_eq!(with::BLOCK, without::BLOCK);
    assert_eq!(with::WRAPPED, without::WRAPPED);
    assert_eq!(with::NAME, without::NAME);
    assert_eq!(with::NAMED, without::NAMED);
    assert_eq!(with::CONFIGURED, without::CONFIGURED);
    assert_eq!(with::CONFIGURED, 2);
    assert_eq!(with::VISIBLE, without::VISIBLE);
    assert_eq!(with::FROM_ITEM, without::FROM_ITEM);
}

#[test]
fn impl_blocks_and_function_bodies_keep_the_fragments_grouping() {
    assert_eq!(with::Holder::PRODUCT, without::Holder::PRODUCT);
    assert_eq!(with::Holder::PRODUCT, 9);
    assert_eq!(with::Holder.get(), without::Holder.get());
    for x in [-2, 0, 5] {
        assert_eq!(with::body(x), without::body(x));
    }
    assert_eq!(with::negative_method(), without::negative_method());
    assert_eq!(with::negative_method(), 0);
    for v in -3..8 {
        assert_eq!(with::patterns(v), without::patterns(v), "v = {v}");
    }
}

#[test]
fn parameter_types_keep_the_fragments_grouping() {
    let value = 5u32;
    assert_eq!(with::size(&value), without::size(&value));
    assert_eq!(
        with::boxed_size(Box::new(value), vec!["a", "b"]),
        without::boxed_size(Box::new(value), vec!["a", "b"])
    );
}

/// An annotated impl block and a function of its own, each with fragments in its rebuilt parts.
macro_rules! fragment_impl {
    ($(#[$attr:meta])* struct $name:ident; fn $f:ident; expr $e:expr, literal $neg:literal, ty $t:ty) => {
        pub struct $name;

        $(#[$attr])*
        impl $name {
            pub const PRODUCT: i32 = $e * 2;

            pub fn scaled(&self, x: i32) -> i32 {
                #![allow(unused_variables)]
                let unused = 0;
                $e * x + $neg.abs()
            }

            pub fn size(&self, x: &$t) -> usize {
                x.size()
            }
        }

        $(#[$attr])*
        pub fn $f(x: &$t) -> i32 {
            #![allow(unused_variables)]
            let unused = 0;
            $e * x.size() as i32 + $neg.abs()
        }
    };
}

fragment_impl!(#[unsafe_target_feature("sse2")] struct ImplWith; fn fn_with;
    expr 1i32 + 2, literal -1i32, ty dyn Size + Sync);
fragment_impl!(struct ImplWithout; fn fn_without; expr 1i32 + 2, literal -1i32, ty dyn Size + Sync);

#[test]
fn annotated_impl_blocks_and_functions_keep_the_fragments_grouping() {
    assert_eq!(ImplWith::PRODUCT, ImplWithout::PRODUCT);
    assert_eq!(ImplWith.scaled(3), ImplWithout.scaled(3));
    assert_eq!(ImplWith.scaled(3), 10);
    assert_eq!(ImplWith.size(&1u32), ImplWithout.size(&1u32));
    assert_eq!(fn_with(&1u32), fn_without(&1u32));
}

/// Specialized copies: plain items, items whose marker is removed in a copy, and functions.
macro_rules! fragment_specialized {
    ($(#[$attr:meta])* mod $name:ident; $(#[$marker:meta])*; expr $e:expr, literal $neg:literal) => {
        $(#[$attr])*
        pub mod $name {
            pub const PRODUCT: i32 = $e * 2;

            $(#[$marker])*
            pub const MARKED: i32 = $e * 3;

            $(#[$marker])*
            pub fn marked(x: i32) -> i32 {
                #![allow(unused_variables)]
                let unused = 0;
                $e * x + $neg.abs()
            }
        }
    };
}

fragment_specialized!(#[unsafe_target_feature_specialize("sse2")] mod specialized;
    #[for_target_feature("sse2")]; expr 1i32 + 2, literal -1i32);
fragment_specialized!(mod unspecialized; ; expr 1i32 + 2, literal -1i32);

#[test]
fn specialized_copies_keep_the_fragments_grouping() {
    assert_eq!(specialized_sse2::PRODUCT, unspecialized::PRODUCT);
    assert_eq!(specialized_sse2::MARKED, unspecialized::MARKED);
    assert_eq!(specialized_sse2::MARKED, 9);
    assert_eq!(specialized_sse2::marked(2), unspecialized::marked(2));
    assert_eq!(specialized_sse2::marked(2), 7);
}

/// A trait impl whose trait is a `$trait:path`: its methods stay callable in the body, where only
/// the impl brings the trait into scope.
macro_rules! path_trait_impl {
    ($(#[$attr:meta])* struct $name:ident: $tr:path) => {
        pub struct $name(pub i32);

        $(#[$attr])*
        impl $tr for $name {
            type Output = i32;

            fn add(self, rhs: i32) -> i32 {
                self.0.add(rhs).add(rhs)
            }
        }
    };
}

path_trait_impl!(#[unsafe_target_feature("sse2")] struct AddWith: std::ops::Add<i32>);
path_trait_impl!(struct AddWithout: std::ops::Add<i32>);

#[test]
fn trait_paths_from_fragments_stay_in_scope() {
    assert_eq!(AddWith(2) + 3, AddWithout(2) + 3);
    assert_eq!(AddWith(2) + 3, 8);
}

pub trait Pick<T> {
    type Out;
    fn pick(self, other: T) -> Self::Out;
}

/// An impl header whose reference types take their lifetimes from a `$l:lifetime` (an invisible
/// group after `&`), beside one that elides them: only the elided ones are the local trait's own.
macro_rules! lifetime_header_impl {
    ($(#[$attr:meta])* mod $name:ident; $l:lifetime) => {
        $(#[$attr])*
        pub mod $name {
            use super::Pick;

            pub struct R<$l>(pub &$l u32);

            impl<$l> Pick<&$l R<$l>> for &$l R<$l> {
                type Out = u32;
                fn pick(self, other: &$l R<$l>) -> Self::Out {
                    *self.0 * 10 + *other.0
                }
            }

            impl<$l> Pick<&R<$l>> for &&$l R<$l> {
                type Out = u32;
                fn pick(self, other: &R<$l>) -> Self::Out {
                    *self.0 * 100 + *other.0
                }
            }
        }
    };
}

lifetime_header_impl!(#[unsafe_target_feature("sse2")] mod lifetimes_with; 'a);
lifetime_header_impl!(mod lifetimes_without; 'a);

#[test]
fn lifetimes_from_fragments_in_impl_headers_are_not_elided() {
    let (one, two) = (1, 2);
    let (a, b) = (lifetimes_with::R(&one), lifetimes_with::R(&two));
    let (c, d) = (lifetimes_without::R(&one), lifetimes_without::R(&two));
    assert_eq!((&a).pick(&b), (&c).pick(&d));
    assert_eq!((&a).pick(&b), 12);
    assert_eq!((&&a).pick(&b), (&&c).pick(&d));
    assert_eq!((&&a).pick(&b), 102);
}

/// Feature sets and markers that a macro substitutes (`$f:expr`, `$f:literal`) are read as the
/// string literals they hold.
macro_rules! substituted_features {
    ($expr:expr, $lit:literal) => {
        #[unsafe_target_feature($expr)]
        pub fn feature_from_expr(x: i32) -> i32 {
            x * 2
        }

        #[unsafe_target_feature($lit)]
        pub fn feature_from_literal(x: i32) -> i32 {
            x * 3
        }

        #[unsafe_target_feature_specialize($lit)]
        pub mod specialized_from_fragments {
            #[for_target_feature($lit)]
            pub fn marked(x: i32) -> i32 {
                x + 1
            }
        }
    };
}

substituted_features!("sse2", "sse2");

#[test]
fn feature_sets_and_markers_from_fragments_are_read_as_literals() {
    assert_eq!(feature_from_expr(2), 2 * 2);
    assert_eq!(feature_from_literal(2), 2 * 3);
    assert_eq!(specialized_from_fragments_sse2::marked(2), 2 + 1);
}

/// An extern block in an annotated module whose ABI is a `$abi:literal`.
macro_rules! extern_block_module {
    ($(#[$attr:meta])* mod $name:ident, $abi:literal) => {
        $(#[$attr])*
        pub mod $name {
            extern $abi {
                fn abs(x: i32) -> i32;
            }

            pub fn magnitude(x: i32) -> i32 {
                // SAFETY: `abs` of the C library takes and returns an `int`.
                unsafe { abs(x) }
            }
        }
    };
}

extern_block_module!(#[unsafe_target_feature("sse2")] mod extern_with, "C");
extern_block_module!(mod extern_without, "C");

#[test]
fn extern_blocks_with_an_abi_from_a_fragment_stay_items() {
    assert_eq!(extern_with::magnitude(-5), extern_without::magnitude(-5));
    assert_eq!(extern_with::magnitude(-5), 5);
}
