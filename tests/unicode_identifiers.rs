//! Identifiers beyond ASCII, valid in the language, in every name the rewrite builds from them:
//! inner functions, local traits and module copies.

#![cfg(any(target_arch = "x86", target_arch = "x86_64"))]
#![deny(warnings)]
#![allow(uncommon_codepoints)]

use unsafe_target_feature::{unsafe_target_feature, unsafe_target_feature_specialize};

/// A middle dot, an undertie and a combining mark (no precomposed form) continue identifiers.
#[unsafe_target_feature("sse2")]
fn a·b() -> i32 {
    1
}

#[unsafe_target_feature("sse2")]
fn x‿y() -> i32 {
    2
}

#[unsafe_target_feature("sse2")]
fn q́() -> i32 {
    3
}

struct Größe(i32);

#[unsafe_target_feature("sse2")]
impl Größe {
    fn wert·mal(&self, faktor: i32) -> i32 {
        self.0 * faktor
    }
}

#[unsafe_target_feature_specialize("sse2")]
mod módulo {
    pub fn ñ() -> i32 {
        4
    }
}

#[test]
fn names_beyond_ascii_are_rewritten() {
    assert_eq!(a·b() + x‿y() + q́(), 6);
    assert_eq!(Größe(5).wert·mal(3), 15);
    assert_eq!(módulo_sse2::ñ(), 4);
}
