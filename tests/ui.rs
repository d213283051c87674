//! Compile-fail cases: each diagnostic of the two attributes, with the message and the place the
//! compiler points at, pinned in `tests/ui/*.stderr`; `tests/ui/pass` holds cases that must build.
//!
//! The cases name x86 target features, so they only run on x86 targets. The exact rendering of
//! the compiler's output may shift slightly between compiler versions; regenerate the expected
//! files with `TRYBUILD=overwrite cargo test --test ui` and review the difference.

#![cfg(any(target_arch = "x86", target_arch = "x86_64"))]

#[test]
fn ui() {
    let cases = trybuild::TestCases::new();
    cases.compile_fail("tests/ui/*.rs");
    cases.pass("tests/ui/pass/*.rs");
}
