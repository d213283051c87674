//! Compiles the C++ expansion core (the `.cpp` files under `core/src`) into a static library that
//! the proc-macro links. Its tests, tools and benchmarks are built by CMake, not here.
//!
//! This script is on the critical path of every clean build of a crate that uses the macros, so it
//! does little and calls the C++ compiler itself: `CXX` if set (`HOST_CXX` first), else the first
//! of `c++`, `g++` and `clang++` on `PATH`, with `CXXFLAGS` appended. Only under MSVC does it go
//! through `cc`, which finds Visual Studio's compiler and its environment when `cl.exe` is not on
//! `PATH`.
//!
//! The sources are compiled as a few translation units that each include several of them, so the
//! standard headers are parsed once per unit instead of once per file; the units compile in
//! parallel, as many as Cargo's job count allows. The core is always optimized, whatever Cargo asks for (no optimization, for proc
//! macros, by default): with GCC, `-Og` compiles faster than `-O0` and expands three to nine
//! times faster.

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

/// Most translation units compiled at once.
const MAX_UNITS: usize = 4;

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    let mut files = Vec::new();
    collect(Path::new("core/include"), &mut files);
    collect(Path::new("core/src"), &mut files);
    let root = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));

    let mut sources: Vec<(u64, PathBuf)> = files
        .iter()
        .filter(|f| f.extension().is_some_and(|e| e == "cpp"))
        .map(|f| (fs::metadata(f).map_or(0, |m| m.len()), root.join(f)))
        .collect();
    // Deal the sources, largest first, to the unit with the least code so far.
    sources.sort_by(|a, b| b.0.cmp(&a.0).then_with(|| a.1.cmp(&b.1)));
    // `cc` compiles one file after the other: one unit is fastest there.
    let jobs: usize = env::var("NUM_JOBS").map_or(1, |n| n.parse().unwrap_or(1));
    let jobs = if cfg!(target_env = "msvc") { 1 } else { jobs };
    let mut units = vec![(0, Vec::new()); jobs.clamp(1, MAX_UNITS).min(sources.len())];
    for (len, path) in sources {
        let unit = units.iter_mut().min_by_key(|u| u.0).expect("a unit");
        unit.0 += len;
        unit.1.push(path);
    }

    let mut unit_files = Vec::new();
    for (k, (_, mut paths)) in units.into_iter().enumerate() {
        paths.sort();
        let mut text = String::new();
        for path in paths {
            let path = path.display().to_string().replace('\\', "/");
            text += &format!("#include \"{path}\"\n");
        }
        let file = out_dir.join(format!("utf_core_{k}.cpp"));
        fs::write(&file, text).expect("write a translation unit of the core");
        unit_files.push(file);
    }
    compile(&root, &out_dir, &unit_files);
}

/// Compiles the units with the host's C++ compiler and archives them as `libutf_core.a`.
#[cfg(not(target_env = "msvc"))]
fn compile(root: &Path, out_dir: &Path, units: &[PathBuf]) {
    for var in ["CXX", "CXXFLAGS", "AR", "CXXSTDLIB"] {
        println!("cargo:rerun-if-env-changed={var}");
        println!("cargo:rerun-if-env-changed=HOST_{var}");
    }
    // A proc macro runs on the host: `HOST_CXX` and the like win over `CXX`, which a cross build
    // may have set for its target.
    let var = |name: &str| env::var(format!("HOST_{name}")).or_else(|_| env::var(name));
    let words = |name| -> Vec<String> {
        let value = var(name).unwrap_or_default();
        value.split_whitespace().map(String::from).collect()
    };
    // `CXX` may name a wrapper and the compiler, such as `ccache g++`.
    let mut cxx = words("CXX");
    if cxx.is_empty() {
        let found = ["c++", "g++", "clang++"].into_iter().find(|c| on_path(c));
        let found = found.expect("no C++ compiler found: install g++ or clang++, or set CXX");
        cxx.push(found.into());
    }
    let os = env::var("CARGO_CFG_TARGET_OS").unwrap_or_default();
    let mut args: Vec<String> = [
        "-std=c++20",
        "-Og",
        "-w",
        "-ffunction-sections",
        "-fdata-sections",
    ]
    .map(String::from)
    .into();
    if os != "windows" {
        args.push("-fPIC".into());
    }
    for dir in ["core/include", "core/src"] {
        args.push(format!("-I{}", root.join(dir).display()));
    }
    args.extend(words("CXXFLAGS"));

    let objects: Vec<PathBuf> = units.iter().map(|u| u.with_extension("o")).collect();
    let mut running = Vec::new();
    for (unit, object) in units.iter().zip(&objects) {
        let mut command = Command::new(&cxx[0]);
        command
            .args(&cxx[1..])
            .args(&args)
            .arg("-c")
            .arg(unit)
            .arg("-o")
            .arg(object);
        let child = command
            .spawn()
            .unwrap_or_else(|e| panic!("cannot run {command:?}: {e}"));
        running.push((command, child));
    }
    for (command, mut child) in running {
        let status = child.wait().unwrap_or_else(|e| panic!("{command:?}: {e}"));
        assert!(
            status.success(),
            "the C++ compiler failed ({status}): {command:?}"
        );
    }

    let lib = out_dir.join("libutf_core.a");
    let _ = fs::remove_file(&lib);
    let mut command = Command::new(var("AR").unwrap_or_else(|_| "ar".into()));
    command.arg("crs").arg(&lib).args(&objects);
    let status = command
        .status()
        .unwrap_or_else(|e| panic!("cannot run {command:?}: {e}"));
    assert!(
        status.success(),
        "the archiver failed ({status}): {command:?}"
    );

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=utf_core");
    // The C++ standard library that the compiler's own driver would link.
    let vendor = env::var("CARGO_CFG_TARGET_VENDOR").unwrap_or_default();
    let stdlib = var("CXXSTDLIB").unwrap_or_else(|_| {
        match os.as_str() {
            _ if vendor == "apple" => "c++",
            "freebsd" | "openbsd" => "c++",
            "android" => "c++_shared",
            _ => "stdc++",
        }
        .into()
    });
    if !stdlib.is_empty() {
        println!("cargo:rustc-link-lib={stdlib}");
    }
}

/// Compiles the units with `cc`, which locates `cl.exe` and its include and library paths.
#[cfg(target_env = "msvc")]
fn compile(_root: &Path, _out_dir: &Path, units: &[PathBuf]) {
    cc::Build::new()
        .cpp(true)
        .std("c++20")
        .opt_level(1)
        .include("core/include")
        .include("core/src")
        .warnings(false)
        .flag("/EHsc")
        .files(units)
        .compile("utf_core");
}

/// Whether an executable called `name` is in a directory of `PATH`.
#[cfg(not(target_env = "msvc"))]
fn on_path(name: &str) -> bool {
    let exe = format!("{name}{}", env::consts::EXE_SUFFIX);
    env::var_os("PATH")
        .is_some_and(|paths| env::split_paths(&paths).any(|dir| dir.join(&exe).is_file()))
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
