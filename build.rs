//! Compiles the C++ expansion core (every `.cpp` file under `core/src`) into a static library that
//! the proc-macro links. Its tests, tools and benchmarks are built by CMake, not here.
//!
//! This script is on the critical path of every clean build of a crate that uses the macros, so it
//! does little and calls the C++ compiler itself: `HOST_CXX` or `CXX` if set, else the first of
//! `c++`, `g++` and `clang++` on `PATH`, with `HOST_CXXFLAGS` or `CXXFLAGS` appended. Only under
//! MSVC does it go through `cc`, which finds Visual Studio's compiler and its environment when
//! `cl.exe` is not on `PATH`.
//!
//! The sources are dealt to a fixed number of translation units that each include several of them,
//! so the standard headers are parsed once per unit instead of once per file. The units depend on
//! the sources alone, never on Cargo's job count, so every build makes the same library; as many of
//! them compile at once as the job count allows. The core is optimized at least with `-Og` (for
//! proc macros Cargo asks for no optimization by default; with GCC, `-Og` compiles faster than
//! `-O0` and expands three to nine times faster), and as much as Cargo's `OPT_LEVEL` asks beyond
//! that, so building proc macros optimized optimizes the core too.

use std::env;
use std::fs;
use std::path::{Path, PathBuf};

/// Translation units of the core. Two compile in about half the time of one where two jobs run
/// (Cargo's `-j2`, or two free cores); more would parse the standard headers more often than they
/// can run side by side there.
const UNITS: usize = 2;

/// The language mode the core is written in, and what the compiler must support.
const STD: &str = "c++20";
const REQUIREMENT: &str = "needs a C++20 compiler: GCC 11+, Clang 14+ or MSVC 19.29+";

/// Included first by every unit: stops a compile in too old a language mode with one line that
/// starts with `REQUIREMENT`.
const CHECK_HEADER: &str = "language_check.h";

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    let mut files = Vec::new();
    collect(Path::new("core/include"), &mut files);
    collect(Path::new("core/src"), &mut files);
    let root = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));

    // Sources by path relative to core/src, which is on the include path: the units' text is then
    // the same wherever the crate lies.
    let mut sources: Vec<(u64, String)> = files
        .iter()
        .filter(|f| f.extension().is_some_and(|e| e == "cpp"))
        .map(|f| {
            let name = f.strip_prefix("core/src").expect("a source under core/src");
            let name = name.to_string_lossy().replace('\\', "/");
            (fs::metadata(f).map_or(0, |m| m.len()), name)
        })
        .collect();
    // Deal the sources, largest first, to the unit with the least code so far.
    sources.sort_by(|a, b| b.0.cmp(&a.0).then_with(|| a.1.cmp(&b.1)));
    let mut units = vec![(0, Vec::new()); UNITS.min(sources.len())];
    for (len, name) in sources {
        let unit = units.iter_mut().min_by_key(|u| u.0).expect("a unit");
        unit.0 += len;
        unit.1.push(name);
    }

    let mut unit_names = Vec::new();
    for (k, (_, mut names)) in units.into_iter().enumerate() {
        names.sort();
        let mut text = format!("#include \"{CHECK_HEADER}\"\n");
        for name in names {
            text += &format!("#include \"{name}\"\n");
        }
        let name = format!("utf_core_{k}.cpp");
        write_if_changed(&out_dir.join(&name), &text);
        unit_names.push(name);
    }
    compile(&root, &out_dir, &unit_names);
}

/// Writes `text` to `path` unless the file already holds it.
fn write_if_changed(path: &Path, text: &str) {
    if fs::read(path).is_ok_and(|old| old == text.as_bytes()) {
        return;
    }
    fs::write(path, text).unwrap_or_else(|e| panic!("cannot write {}: {e}", path.display()));
}

/// Compiles the units in `out_dir` with the host's C++ compiler and archives them as
/// `libutf_core.a`.
#[cfg(not(target_env = "msvc"))]
fn compile(root: &Path, out_dir: &Path, units: &[String]) {
    use std::fs::File;
    use std::process::{Command, Stdio};

    // A proc macro runs on the host: `HOST_CXX` and the like win over `CXX`, which a cross build
    // may have set for its target. Returns the value and the variable it came from.
    let var = |name: &str| -> Option<(String, String)> {
        let host = format!("HOST_{name}");
        println!("cargo:rerun-if-env-changed={host}");
        println!("cargo:rerun-if-env-changed={name}");
        [host, name.to_string()]
            .into_iter()
            .find_map(|v| env::var(&v).ok().map(|value| (value, v)))
    };
    let words =
        |value: &str| -> Vec<String> { value.split_whitespace().map(String::from).collect() };

    // `CXX` may name a wrapper and the compiler, such as `ccache g++`.
    let (cxx, origin) = match var("CXX") {
        Some((value, name)) if !value.trim().is_empty() => {
            (words(&value), format!("named by {name}"))
        }
        _ => {
            let found = ["c++", "g++", "clang++"].into_iter().find(|c| on_path(c));
            let found =
                found.expect("no C++ compiler found: install g++ or clang++, or set CXX to one");
            (vec![found.to_string()], "found on PATH".to_string())
        }
    };
    let mut described = format!("`{}` ({origin})", cxx.join(" "));

    let os = env::var("CARGO_CFG_TARGET_OS").unwrap_or_default();
    let mut args: Vec<String> = vec![
        format!("-std={STD}"),
        optimization().into(),
        "-w".into(),
        "-ffunction-sections".into(),
        "-fdata-sections".into(),
    ];
    if os != "windows" {
        args.push("-fPIC".into());
    }
    for dir in ["core/include", "core/src"] {
        args.push(format!("-I{}", root.join(dir).display()));
    }
    if let Some((flags, name)) = var("CXXFLAGS") {
        args.extend(words(&flags));
        described += &format!(" with {name} `{flags}`");
    }

    // The units compile in `out_dir`, named relatively, so that nothing of the build's location
    // ends up in the objects; each one's messages go to a log beside it.
    let jobs: usize = env::var("NUM_JOBS").map_or(1, |n| n.parse().unwrap_or(1));
    let mut objects = Vec::new();
    let mut pending = units.iter();
    let mut running = Vec::new();
    let mut failed = Vec::new();
    loop {
        while running.len() < jobs.max(1) {
            let Some(unit) = pending.next() else { break };
            let object = Path::new(unit).with_extension("o");
            let log = out_dir.join(Path::new(unit).with_extension("log"));
            let log_file = File::create(&log)
                .unwrap_or_else(|e| panic!("cannot create {}: {e}", log.display()));
            let mut command = Command::new(&cxx[0]);
            command
                .args(&cxx[1..])
                .args(&args)
                .arg("-c")
                .arg(unit)
                .arg("-o")
                .arg(&object)
                .current_dir(out_dir)
                .stdout(Stdio::null())
                .stderr(log_file);
            let child = command
                .spawn()
                .unwrap_or_else(|e| panic!("cannot run the C++ compiler {described}: {e}"));
            objects.push(out_dir.join(object));
            running.push((child, log));
        }
        if running.is_empty() {
            break;
        }
        // Wait for the oldest: the units are of a size, so it finishes about first.
        let (mut child, log) = running.remove(0);
        let status = child.wait().expect("wait for the C++ compiler");
        if !status.success() {
            failed.push(log);
        }
    }
    if !failed.is_empty() {
        let logs: Vec<String> = failed
            .iter()
            .map(|log| fs::read_to_string(log).unwrap_or_default())
            .collect();
        if logs
            .iter()
            .any(|text| text.contains(REQUIREMENT) || text.contains(&format!("std={STD}")))
        {
            panic!(
                "{REQUIREMENT}; `CXX` is {described} (its messages: {})",
                failed[0].display()
            );
        }
        for text in &logs {
            eprint!("{text}");
        }
        panic!("the C++ compiler {described} failed to compile the core (messages above)");
    }

    let lib = out_dir.join("libutf_core.a");
    let _ = fs::remove_file(&lib);
    let (ar, ar_origin) = match var("AR") {
        Some((value, name)) => (value, format!("named by {name}")),
        None => ("ar".to_string(), "the default".to_string()),
    };
    let mut command = Command::new(&ar);
    command.arg("crs").arg(&lib).args(&objects);
    let status = command
        .status()
        .unwrap_or_else(|e| panic!("cannot run the archiver `{ar}` ({ar_origin}): {e}"));
    assert!(
        status.success(),
        "the archiver `{ar}` ({ar_origin}) failed ({status}): {command:?}"
    );

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=utf_core");
    // The C++ standard library that the compiler's own driver would link.
    let vendor = env::var("CARGO_CFG_TARGET_VENDOR").unwrap_or_default();
    let stdlib = var("CXXSTDLIB").map(|(value, _)| value).unwrap_or_else(|| {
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

/// The optimization flag: `-Og` at Cargo's `OPT_LEVEL` 0 (the default for proc macros), else
/// what `OPT_LEVEL` asks for (`-O3` compiles slower than `-O2` for no gain here).
#[cfg(not(target_env = "msvc"))]
fn optimization() -> &'static str {
    match env::var("OPT_LEVEL").as_deref() {
        Ok("1") => "-O1",
        Ok("2" | "3") => "-O2",
        Ok("s" | "z") => "-Os",
        _ => "-Og",
    }
}

/// Compiles the units with `cc`, which locates `cl.exe` and its include and library paths.
#[cfg(target_env = "msvc")]
fn compile(root: &Path, out_dir: &Path, units: &[String]) {
    let mut build = cc::Build::new();
    build
        .cpp(true)
        .std(STD)
        .include(root.join("core/include"))
        .include(root.join("core/src"))
        .warnings(false)
        .flag("/EHsc")
        .files(units.iter().map(|u| out_dir.join(u)));
    // `cc` follows `OPT_LEVEL`; at 0 the core is still optimized for size.
    if env::var("OPT_LEVEL").as_deref() == Ok("0") {
        build.opt_level(1);
    }
    if let Err(e) = build.try_compile("utf_core") {
        let compiler = build.get_compiler().path().display().to_string();
        panic!(
            "the C++ compiler `{compiler}` failed to compile the core: {e}; the core {REQUIREMENT}"
        );
    }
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
