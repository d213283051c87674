//! Code that macros write, and types that are macro calls, under the attributes: each case is
//! expanded twice by one `macro_rules!`, once with the attribute and once without, and both copies
//! must compile and give the same results.

#![cfg(any(target_arch = "x86", target_arch = "x86_64"))]

use unsafe_target_feature::unsafe_target_feature_specialize;

pub trait Describe {
    fn describe(&self) -> u32;
}

// Every fragment kind that can stand in a signature or a generic parameter list: lifetimes as
// generic parameters, in bounds, in references and in receivers; identifiers as names; a
// visibility; types in parameters, return types and where clauses; a path as a bound; a block as
// a body; an expression as an index.
macro_rules! fragments {
    ($(#[$attr:meta])* $module:ident, $l:lifetime, $m:lifetime, $name:ident, $v:vis, $t:ty,
     $bound:path, $body:block, $index:expr) => {
        pub mod $module {
            $(#[$attr])*
            $v fn $name<$l, $m: $l, T: $bound + Copy + $l, const N: usize>(x: &$l [T; N], _y: &$m $t)
                -> &$l T
            where
                $t: Copy,
            {
                &x[$index]
            }

            $(#[$attr])*
            $v fn constant() -> $t $body

            pub struct Window<$l>(pub &$l [$t]);

            $(#[$attr])*
            impl<$l> Window<$l> {
                $v fn first(&$l self) -> &$l $t {
                    &self.0[0]
                }

                $v fn shrink<$m>(&$m mut self) -> &$l [$t] where $l: $m {
                    self.0 = &self.0[1..];
                    self.0
                }

                $v fn longer<$m>(&self, other: &$m [$t]) -> usize {
                    self.0.len().max(other.len())
                }
            }

            $(#[$attr])*
            impl<$l> super::Describe for Window<$l> {
                fn describe(&self) -> u32 {
                    self.0.len() as u32
                }
            }
        }
    };
}

fragments!(#[unsafe_target_feature::unsafe_target_feature("sse2")] annotated, 'a, 'b, pick, pub, u32, Clone, { 7 }, 1);
fragments!(plain, 'a, 'b, pick, pub, u32, Clone, { 7 }, 1);

#[test]
fn fragments_in_signatures_and_generics_keep_their_meaning() {
    use annotated as a;
    use plain as p;
    let data = [3u32, 4, 5];
    assert_eq!(a::pick(&data, &0), p::pick(&data, &0));
    assert_eq!(a::constant(), p::constant());

    let (mut wa, mut wp) = (a::Window(&data), p::Window(&data));
    assert_eq!(wa.first(), wp.first());
    assert_eq!(wa.shrink(), wp.shrink());
    assert_eq!(wa.longer(&[1, 2, 3, 4]), wp.longer(&[1, 2, 3, 4]));
    assert_eq!(wa.describe(), wp.describe());
}

// The same fragments reach the copies of a specialized module.
macro_rules! specialized {
    ($l:lifetime, $t:ty, $body:block) => {
        #[unsafe_target_feature_specialize("sse2")]
        pub mod copies {
            pub fn head<$l>(x: &$l [$t]) -> &$l $t {
                &x[0]
            }

            pub fn constant() -> $t $body
        }
    };
}

specialized!('a, u32, { 9 });

#[test]
fn fragments_reach_specialized_copies() {
    assert_eq!(*copies_sse2::head(&[2, 3]), 2);
    assert_eq!(copies_sse2::constant(), 9);
}

// Types written as macro calls with braces, which a type ends with.
macro_rules! Word {
    () => {
        u32
    };
}

macro_rules! Counter {
    () => {
        Count
    };
}

pub struct Count(u32);

macro_rules! brace_types {
    ($(#[$attr:meta])* $module:ident) => {
        pub mod $module {
            use super::{Count, Describe};

            $(#[$attr])*
            pub fn inc(x: Word!{}) -> Word!{} {
                x + 1
            }

            $(#[$attr])*
            pub fn twice<T>(x: T) -> Word!{} where Word!{}: From<T> {
                <Word!{}>::from(x) * 2
            }

            $(#[$attr])*
            impl Describe for Word!{} {
                fn describe(&self) -> u32 {
                    *self + 100
                }
            }

            $(#[$attr])*
            impl Counter!{} {
                pub fn bump(&mut self) -> Word!{} {
                    self.0 += 1;
                    self.0
                }
            }
        }
    };
}

// The plain copy implements a trait and a type of its own, so that both copies can have their impls.
brace_types!(
    #[unsafe_target_feature::unsafe_target_feature("sse2")]
    brace_annotated
);

mod brace_plain {
    pub trait Describe {
        fn describe(&self) -> u32;
    }
    pub struct Count(pub u32);
    brace_types!(inner);
}

#[test]
fn brace_macro_types_keep_their_meaning() {
    assert_eq!(brace_annotated::inc(41), brace_plain::inner::inc(41));
    assert_eq!(brace_annotated::twice(4u8), brace_plain::inner::twice(4u8));
    assert_eq!(5u32.describe(), brace_plain::Describe::describe(&5u32));
    let (mut count, mut plain) = (Count(1), brace_plain::Count(1));
    assert_eq!(count.bump(), plain.bump());
}
