//! The span of a literal that the attributes create, read from the compiler's diagnostics as a
//! byte range: `tests/created_spans/literal.rs` says which and why.
//!
//! A trybuild case cannot pin it: the only message that shows it, the check of `cfg` values,
//! lists every target feature the compiler knows, a list that grows with every release. So this
//! test builds the fixture as a crate of its own with Cargo (in Cargo's temporary directory for
//! tests, which keeps the build for the next run) and reads only the caret under the message's
//! first quoted line.

#![cfg(any(target_arch = "x86", target_arch = "x86_64"))]

use std::path::{Path, PathBuf};
use std::process::Command;
use std::{env, fs};

/// The text that the caret line under the first quoted source line of the message `heading`
/// covers, in the compiler's rendering of its messages.
fn covered_by(rendered: &str, heading: &str) -> Option<String> {
    let mut lines = rendered
        .lines()
        .skip_while(|line| !line.starts_with(heading));
    lines.next()?;
    // A quoted line is `N | text`, its carets ` | ^^^^` under it, at the same offsets.
    let mut quoted: Option<&str> = None;
    for line in lines {
        let Some((gutter, text)) = line.split_once('|') else {
            if line.is_empty() {
                return None; // the end of the message
            }
            continue;
        };
        if let (Some(text), Some(first)) = (quoted, line.find('^')) {
            if gutter.trim().is_empty() {
                let carets = line[first..]
                    .find(|c| c != '^')
                    .unwrap_or(line.len() - first);
                let start = first - gutter.len() - 1;
                return text.get(start..start + carets).map(str::to_string);
            }
        }
        if gutter.trim().parse::<u32>().is_ok() {
            quoted = Some(text);
        }
    }
    None
}

#[test]
fn created_literal_has_the_feature_literals_span() {
    let root = Path::new(env!("CARGO_MANIFEST_DIR"));
    let dir = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("created_spans");
    fs::create_dir_all(dir.join("src")).expect("create the fixture's directory");
    let manifest = format!(
        "[package]\nname = \"created-spans\"\nversion = \"0.0.0\"\nedition = \"2021\"\n\
         publish = false\n\n[dependencies]\nunsafe-target-feature = {{ path = {:?} }}\n\n\
         [workspace]\n",
        root.display().to_string()
    );
    fs::write(dir.join("Cargo.toml"), manifest).expect("write the fixture's manifest");
    // The versions this crate was tested with, where there are any.
    if let Ok(lock) = fs::read(root.join("Cargo.lock")) {
        fs::write(dir.join("Cargo.lock"), lock).expect("write the fixture's lock file");
    }
    let source = fs::read(root.join("tests/created_spans/literal.rs")).expect("read the fixture");
    fs::write(dir.join("src/main.rs"), source).expect("write the fixture");

    let cargo = env::var("CARGO").unwrap_or_else(|_| "cargo".to_string());
    let output = Command::new(cargo)
        .args(["check", "--quiet", "--color=never"])
        .current_dir(&dir)
        .env("CARGO_TARGET_DIR", dir.join("target"))
        // The message is a warning, which flags such as `-D warnings` would change.
        .env_remove("RUSTFLAGS")
        .env_remove("CARGO_ENCODED_RUSTFLAGS")
        .output()
        .expect("run cargo");
    let rendered = String::from_utf8_lossy(&output.stderr);
    assert!(
        output.status.success(),
        "the fixture does not build:\n{rendered}"
    );
    let heading = "warning: unexpected `cfg` condition value: `nonexistent`";
    let covered = covered_by(&rendered, heading)
        .unwrap_or_else(|| panic!("no caret under a message about the feature:\n{rendered}"));
    // From the name the attribute writes at the call site to the end of the user's literal; with
    // the created literal at the call site as well, it would end after the attribute's `)]`.
    assert_eq!(covered, "#[unsafe_target_feature(\"sse2,nonexistent\"");
}
