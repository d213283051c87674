//! Compiles the C++ expansion core (every `.cpp` file under `core/src`) into a static library that
//! the proc-macro links. Its tests, tools and benchmarks are built by CMake, not here.
//!
//! The sources are compiled as one translation unit that includes them all: the standard headers
//! are then parsed once instead of once per file, which makes a clean build several times faster.

use std::env;
use std::fmt::Write as _;
use std::fs;
use std::path::{Path, PathBuf};

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    let mut files = Vec::new();
    collect(Path::new("core/include"), &mut files);
    collect(Path::new("core/src"), &mut files);
    let root = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let mut unity = String::new();
    for source in files
        .iter()
        .filter(|f| f.extension().is_some_and(|e| e == "cpp"))
    {
        let path = root.join(source).display().to_string().replace('\\', "/");
        writeln!(unity, "#include \"{path}\"").unwrap();
    }
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));
    let unity_path = out_dir.join("utf_core_all.cpp");
    fs::write(&unity_path, unity).expect("write the core's translation unit");

    let mut build = cc::Build::new();
    build
        .cpp(true)
        .std("c++20")
        .include("core/include")
        .include("core/src")
        // Users of the crate never see the core's warnings; the CMake build checks them.
        .warnings(false)
        .file(&unity_path);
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
