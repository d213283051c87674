//! Builds the consumer crates in `tests/consumers` (editions 2015, 2018, 2021 and 2024 and a
//! `#![no_std]` library, each under `#![deny(warnings)]`), runs their tests, and lints them with
//! `cargo clippy -- -D warnings`: the code the attributes generate must compile, behave and add no
//! warning of its own in crates that use them the way downstream crates do. The 2015 crate is also
//! built with its rejected uses, whose messages must reach the user in that edition too.
//!
//! The consumers are a workspace of their own, built with the same cargo into
//! `<target>/consumers`, so they neither share nor lock the main crate's build directory.

#![cfg(target_arch = "x86_64")]

use std::env;
use std::ffi::OsString;
use std::path::{Path, PathBuf};
use std::process::{Command, Output};

/// Edition 2024 needs cargo 1.85; the safe `core::arch` intrinsics the `no_std` crate calls
/// inside its feature-enabled functions need 1.87.
const MINIMUM_MINOR: u32 = 87;

fn cargo_program() -> OsString {
    env::var_os("CARGO").unwrap_or_else(|| "cargo".into())
}

fn workspace() -> PathBuf {
    Path::new(env!("CARGO_MANIFEST_DIR")).join("tests/consumers")
}

fn target_dir() -> PathBuf {
    // CARGO_TARGET_TMPDIR is `<target>/tmp`, wherever the target directory was put.
    Path::new(env!("CARGO_TARGET_TMPDIR"))
        .parent()
        .expect("the target directory")
        .join("consumers")
}

fn cargo(args: &[&str]) -> Command {
    let mut command = Command::new(cargo_program());
    command
        .args(args)
        .current_dir(workspace())
        .env("CARGO_TARGET_DIR", target_dir())
        .env("CARGO_TERM_COLOR", "never")
        // Settings that this test's own build passed down are not the consumers' business.
        .env_remove("CARGO_BUILD_TARGET_DIR")
        .env_remove("RUSTC_WORKSPACE_WRAPPER");
    command
}

fn output_text(output: &Output) -> String {
    format!(
        "--- stdout\n{}\n--- stderr\n{}",
        String::from_utf8_lossy(&output.stdout),
        String::from_utf8_lossy(&output.stderr)
    )
}

fn run(args: &[&str]) {
    let output = cargo(args)
        .output()
        .unwrap_or_else(|e| panic!("cannot run cargo {}: {e}", args.join(" ")));
    assert!(
        output.status.success(),
        "cargo {} failed in {}:\n{}",
        args.join(" "),
        workspace().display(),
        output_text(&output)
    );
}

/// The minor version of the cargo that runs the consumers, if it answers.
fn cargo_minor() -> Option<u32> {
    let output = cargo(&["--version"]).output().ok()?;
    let text = String::from_utf8_lossy(&output.stdout).into_owned();
    text.split_whitespace()
        .nth(1)?
        .split('.')
        .nth(1)?
        .parse()
        .ok()
}

/// Builds the 2015 crate with its `errors` feature: the build fails with exactly the attributes'
/// messages, none of them lost to a path that does not resolve in that edition.
fn check_edition_2015_errors() {
    let args = ["build", "-p", "consumer-2015", "--features", "errors"];
    let output = cargo(&args)
        .output()
        .unwrap_or_else(|e| panic!("cannot run cargo {}: {e}", args.join(" ")));
    let stderr = String::from_utf8_lossy(&output.stderr);
    assert!(
        !output.status.success(),
        "the rejected uses compiled:\n{}",
        output_text(&output)
    );
    let messages = [
        "unsupported by #[unsafe_target_feature(...)]",
        "unexpected end of input, expected string literal",
        "expected `mod`",
    ];
    for message in messages {
        assert!(
            stderr.contains(&format!("error: {message}\n")),
            "missing {message:?}:\n{}",
            output_text(&output)
        );
    }
    let errors = stderr.lines().filter(|l| l.starts_with("error")).count();
    assert_eq!(
        errors,
        messages.len() + 1, // and "could not compile"
        "other errors than the attributes' own:\n{}",
        output_text(&output)
    );
}

fn clippy_available() -> bool {
    cargo(&["clippy", "--version"])
        .output()
        .is_ok_and(|o| o.status.success())
}

#[test]
fn consumer_crates_build_pass_their_tests_and_lint_clean() {
    match cargo_minor() {
        Some(minor) if minor >= MINIMUM_MINOR => {}
        found => {
            eprintln!("skipped: the consumer crates need cargo 1.{MINIMUM_MINOR} or later, found {found:?}");
            return;
        }
    }
    run(&["test", "--workspace"]);
    check_edition_2015_errors();
    if clippy_available() {
        run(&[
            "clippy",
            "--workspace",
            "--all-targets",
            "--",
            "-D",
            "warnings",
        ]);
    } else {
        eprintln!("clippy is not installed: the consumer crates were built and tested, not linted");
    }
}
