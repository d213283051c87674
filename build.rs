//! Compiles the C++ expansion core (every `.cpp` file under `core/src`) into a static library that
//! the proc-macro links. Its tests, tools and benchmarks are built by CMake, not here.

use std::fs;
use std::path::{Path, PathBuf};

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    let mut files = Vec::new();
    collect(Path::new("core/include"), &mut files);
    collect(Path::new("core/src"), &mut files);
    let sources = files
        .iter()
        .filter(|f| f.extension().is_some_and(|e| e == "cpp"));

    let mut build = cc::Build::new();
    build
        .cpp(true)
        .std("c++20")
        .include("core/include")
        .include("core/src")
        // Users of the crate never see the core's warnings; the CMake build checks them.
        .warnings(false)
        .files(sources);
    if build.get_compiler().is_like_msvc() {
        build.flag("/EHsc");
    }
    build.compile("utf_core");
}

/// Appends every file under `dir` to `files`, sorted and depth first, and asks Cargo to rerun when
/// any of them or any directory changes (a directory change is how a new file shows).
fn collect(dir: &Path, files: &mut Vec<PathBuf>) {
    println!("cargo:rerun-if-changed={}", dir.display());
    let mut entries: Vec<PathBuf> = fs::read_dir(dir)
        .unwrap_or_else(|e| panic!("cannot read {}: {e}", dir.display()))
        .map(|entry| entry.expect("directory entry").path())
        .collect();
    entries.sort();
    for path in entries {
        if path.is_dir() {
            collect(&path, files);
        } else {
            println!("cargo:rerun-if-changed={}", path.display());
            files.push(path);
        }
    }
}
