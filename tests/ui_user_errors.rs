//! Compile-fail cases for mistakes in the user's own code under the attributes: the compiler must
//! report them at the user's tokens (the caret pinned in `tests/ui_user_errors/*.stderr`), not at
//! the attribute or at generated code. Also pins what the user sees at the limits of the output
//! shapes that the README lists.
//!
//! The rendering of the compiler's messages shifts between compiler versions; regenerate the
//! expected files with `TRYBUILD=overwrite cargo test --test ui_user_errors` and review the
//! difference.

#![cfg(any(target_arch = "x86", target_arch = "x86_64"))]

#[test]
fn user_errors() {
    let cases = trybuild::TestCases::new();
    cases.compile_fail("tests/ui_user_errors/*.rs");
}
