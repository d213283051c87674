//! Builds the consumer crates in `tests/consumers` (editions 2015, 2018, 2021 and 2024, a
//! `#![no_std]` library and a crate of dispatched kernels, each under `#![deny(warnings)]`), runs their tests, and lints them with
//! `cargo clippy -- -D warnings`: the code the attributes generate must compile, behave and add no
//! warning of its own in crates that use them the way downstream crates do. The 2015 crate is also
//! built with its rejected uses, whose messages must reach the user in that edition too. The
//! debug build's LLVM IR of `consumer-inlining` shows that the wrappers are inlined even there.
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
    // Each message starts with these texts and goes on to say what to write instead.
    let messages = [
        "unsupported by #[unsafe_target_feature(...)]: the wrapper cannot carry `#[target_feature(...)]`",
        "unexpected end of input, expected string literal: write the features as a string",
        "expected `mod`: #[unsafe_target_feature_specialize(...)] copies a module",
    ];
    for message in messages {
        assert!(
            stderr.contains(&format!("error: {message}")),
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

/// Whether the consumers can be built here; says why not when they cannot.
fn consumers_can_build() -> bool {
    if !workspace().join("Cargo.toml").exists() {
        // A published package holds this test but not the consumer crates.
        eprintln!("skipped: no consumer crates in {}", workspace().display());
        return false;
    }
    match cargo_minor() {
        Some(minor) if minor >= MINIMUM_MINOR => true,
        found => {
            eprintln!("skipped: the consumer crates need cargo 1.{MINIMUM_MINOR} or later, found {found:?}");
            false
        }
    }
}

#[test]
fn consumer_crates_build_pass_their_tests_and_lint_clean() {
    if !consumers_can_build() {
        return;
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

/// Built with AVX2 and FMA enabled and without its AVX-512 copy, `consumer-dispatch`'s dispatcher
/// is a direct call of the AVX2 copy: that output must build, lint clean and pass the same tests.
/// A target directory of its own keeps the flags from rebuilding the other consumers.
#[test]
fn dispatch_is_a_direct_call_where_the_build_enables_the_best_copy() {
    if !consumers_can_build() {
        return;
    }
    if !(is_x86_feature_detected!("avx2") && is_x86_feature_detected!("fma")) {
        eprintln!("skipped: this CPU lacks AVX2 or FMA");
        return;
    }
    let flags = "-C target-feature=+avx2,+fma";
    let dir = target_dir().with_file_name("consumers-avx2");
    let mut commands = vec![vec![
        "test",
        "-p",
        "consumer-dispatch",
        "--no-default-features",
    ]];
    if clippy_available() {
        commands.push(vec![
            "clippy",
            "-p",
            "consumer-dispatch",
            "--no-default-features",
            "--all-targets",
            "--",
            "-D",
            "warnings",
        ]);
    }
    for args in commands {
        let output = cargo(&args)
            .env("CARGO_TARGET_DIR", &dir)
            .env("RUSTFLAGS", flags)
            .env_remove("CARGO_ENCODED_RUSTFLAGS")
            .output()
            .unwrap_or_else(|e| panic!("cannot run cargo {}: {e}", args.join(" ")));
        assert!(
            output.status.success(),
            "cargo {} with {flags} failed:\n{}",
            args.join(" "),
            output_text(&output)
        );
    }
}

/// rustdoc shows the dispatcher's functions with the docs written on the module's functions,
/// whose links must resolve in the dispatcher as they do in the copies, also through imports that
/// only the bodies use.
#[test]
fn the_dispatchers_docs_build_without_warnings() {
    if !consumers_can_build() {
        return;
    }
    let args = ["doc", "-p", "consumer-dispatch", "--no-deps"];
    let output = cargo(&args)
        .env("RUSTDOCFLAGS", "-D warnings")
        .env_remove("CARGO_ENCODED_RUSTDOCFLAGS")
        .output()
        .unwrap_or_else(|e| panic!("cannot run cargo {}: {e}", args.join(" ")));
    assert!(
        output.status.success(),
        "cargo {} failed:\n{}",
        args.join(" "),
        output_text(&output)
    );
}

/// `consumer-test-guard` holds `#[test]` functions in annotated code. Built without
/// `-C target-feature`, they must still run on a CPU with their features, so a failing assertion
/// fails the run, and must report a skip on a CPU without them.
#[test]
fn tests_in_annotated_code_run_where_the_cpu_has_the_features() {
    if !consumers_can_build() {
        return;
    }
    let args = ["test", "-p", "consumer-test-guard", "--features", "failing"];
    let output = cargo(&args)
        .env_remove("RUSTFLAGS")
        .env_remove("CARGO_ENCODED_RUSTFLAGS")
        .output()
        .expect("cannot run cargo test");
    let text = output_text(&output);
    assert!(
        !output.status.success(),
        "the failing test did not fail the run:\n{text}"
    );
    let has = |line: &str| text.lines().any(|l| l == line);
    if is_x86_feature_detected!("avx2") {
        for test in ["avx2::tests::adds", "avx2::tests::returns_a_result"] {
            assert!(
                has(&format!("test {test} ... ok")),
                "{test} did not pass:\n{text}"
            );
        }
        assert!(
            has("test avx2::tests::fails ... FAILED"),
            "no failure:\n{text}"
        );
        assert!(text.contains("the AVX2 test ran its assertion"), "{text}");
    }
    // The features of the other copies, as this CPU has them: a test skips exactly where one lacks.
    let features = [
        ("avx2", is_x86_feature_detected!("avx2")),
        ("tbm", is_x86_feature_detected!("tbm")),
        ("sse4a", is_x86_feature_detected!("sse4a")),
    ];
    for (feature, present) in features {
        for test in ["counts", "counts_with_a_result", "counts_opaquely"] {
            let skip = format!(
                "test consumer_test_guard::lanes_{feature}::tests::{test} skipped: \
                 this CPU lacks {feature}"
            );
            assert_eq!(has(&skip), !present, "skip line of {feature}:\n{text}");
            let ok = format!("test lanes_{feature}::tests::{test} ... ok");
            assert!(has(&ok), "lanes_{feature}::{test} did not pass:\n{text}");
        }
    }
    if features.iter().all(|&(_, present)| present) {
        eprintln!("this CPU has every feature of the fixture: no skip was seen");
    }
}

/// `consumer-inlining`, built for debugging (opt-level 0, where the compiler inlines only
/// `#[inline(always)]` functions): its `caller` calls each wrapper's inner function directly, and
/// no wrapper, while it still calls the function that is only `#[inline]`. Read off the LLVM IR.
#[test]
fn wrappers_are_inlined_in_debug_builds() {
    if !consumers_can_build() {
        return;
    }
    // A file name of this run's own: Cargo compiles a crate again when its arguments change, and
    // a fresh crate would write no IR. (Cleaning the crate instead would race with the other
    // tests, which build and run it at the same time.)
    let nanos = std::time::SystemTime::now()
        .duration_since(std::time::UNIX_EPOCH)
        .map_or(0, |d| d.as_nanos());
    let ir = Path::new(env!("CARGO_TARGET_TMPDIR")).join(format!(
        "consumer_inlining-{}-{nanos}.ll",
        std::process::id()
    ));
    let emit = format!("--emit=llvm-ir={}", ir.display());
    let args = [
        "rustc",
        "-p",
        "consumer-inlining",
        "--lib",
        "--",
        "-C",
        "opt-level=0",
        emit.as_str(),
    ];
    let output = cargo(&args)
        .env_remove("RUSTFLAGS")
        .env_remove("CARGO_ENCODED_RUSTFLAGS")
        .output()
        .expect("cannot run cargo rustc");
    assert!(output.status.success(), "{}", output_text(&output));
    let text = std::fs::read_to_string(&ir).expect("the LLVM IR of consumer-inlining");
    let _ = std::fs::remove_file(&ir);
    let body: Vec<&str> = text
        .lines()
        .skip_while(|l| !(l.starts_with("define") && l.contains("6caller")))
        .take_while(|l| *l != "}")
        .collect();
    assert!(!body.is_empty(), "no function `caller` in the IR:\n{text}");
    // The callees: as the compiler's comments name them, else their symbols, whose mangled
    // paths spell each name after its length (`6hinted`, `10_impl_free`).
    let mut calls: Vec<&str> = body
        .iter()
        .filter_map(|l| l.trim().strip_prefix("; call "))
        .collect();
    if calls.is_empty() {
        calls = body
            .iter()
            .filter(|l| l.contains(" call "))
            .filter_map(|l| l.split('@').nth(1)?.split('(').next())
            .collect();
    }
    let body = body.join("\n");
    let hinted = calls
        .iter()
        .filter(|c| c.contains("hinted") && !c.contains("free_hinted"))
        .count();
    assert_eq!(hinted, 1, "the `#[inline]` function was inlined:\n{body}");
    let inner = calls.iter().filter(|c| c.contains("_impl_")).count();
    assert_eq!(inner, 6, "calls of inner functions:\n{body}");
    assert_eq!(
        calls.len(),
        inner + 1,
        "a wrapper was called, not inlined:\n{body}"
    );
}
