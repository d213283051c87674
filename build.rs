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
//! so the headers are parsed once per unit instead of once per file, by what each source costs to
//! compile (`COSTS`), so that the units take about as long. The units depend on the sources alone,
//! never on Cargo's job count, so every build makes the same library; as many of them compile at
//! once as the job count allows. The core is optimized at least with `-Og` (for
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

/// What each source costs to compile, in millions of instructions of GCC 12 at `-Og`: the whole core
/// as one unit, less the core without that source (`core/bench/source_costs.sh` measures them and
/// prints these lines). Byte sizes measure it badly: a source that writes output through the
/// builder's lambdas costs three times as much per byte as one that reads bytes, and dealt by size
/// the units differed by 12%. A source not listed weighs one per 25 bytes, as the listed ones do on
/// average.
const COSTS: &[(&str, u64)] = &[
    ("abi.cpp", 127),
    ("exchange.cpp", 504),
    ("invisible_groups.cpp", 294),
    ("rewrite/dispatch.cpp", 212),
    ("rewrite/feature_list.cpp", 28),
    ("rewrite/function.cpp", 884),
    ("rewrite/impl.cpp", 77),
    ("rewrite/local_trait.cpp", 928),
    ("rewrite/module.cpp", 401),
    ("rewrite/names.cpp", 164),
    ("rewrite/output.cpp", 75),
    ("rewrite/runtime_dispatch.cpp", 700),
    ("rewrite/specialize.cpp", 171),
    ("rewrite/specialize_args.cpp", 168),
    ("rewrite/test_guard.cpp", 609),
    ("syntax/attributes.cpp", 99),
    ("syntax/builder.cpp", 79),
    ("syntax/cursor.cpp", 98),
    ("syntax/generics.cpp", 199),
    ("syntax/items.cpp", 725),
    ("syntax/literal.cpp", 193),
];
const BYTES_PER_COST: u64 = 25;

/// The language mode the core is written in, and what the compiler must support.
const STD: &str = "c++20";
const REQUIREMENT: &str = "needs a C++20 compiler: GCC 11+, Clang 14+ or MSVC 19.29+";

/// Included first by every unit: stops a compile in too old a language mode with one line that
/// starts with `REQUIREMENT`.
const CHECK_HEADER: &str = "language_check.h";

/// The `cargo:rerun-if-...` lines, printed only once the core is built: a failure's message is then
/// all the user sees of this script's output (Cargo shows a failed script's output first and its
/// message after it), not the last line under a hundred of these. A failed run is rerun anyway.
#[derive(Default)]
struct Reruns(String);

impl Reruns {
    fn changed(&mut self, path: &Path) {
        self.0 += &format!("cargo:rerun-if-changed={}\n", path.display());
    }
    #[cfg(not(target_env = "msvc"))]
    fn env_changed(&mut self, name: &str) {
        self.0 += &format!("cargo:rerun-if-env-changed={name}\n");
    }
}

fn main() {
    let mut reruns = Reruns::default();
    reruns.changed(Path::new("build.rs"));
    let mut files = Vec::new();
    collect(Path::new("core/include"), &mut files, &mut reruns);
    collect(Path::new("core/src"), &mut files, &mut reruns);
    let root = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));

    // Sources by path relative to core/src, which is on the include path: the units' text is then
    // the same wherever the crate lies.
    let mut sources = Vec::new();
    for file in &files {
        if let (Ok(name), Some("cpp")) = (
            file.strip_prefix("core/src"),
            file.extension().and_then(|e| e.to_str()),
        ) {
            let name = name.to_string_lossy().replace('\\', "/");
            let mut cost = fs::metadata(file).map_or(0, |m| m.len()) / BYTES_PER_COST;
            for (source, measured) in COSTS {
                if *source == name {
                    cost = *measured;
                }
            }
            sources.push((cost, name));
        }
    }
    // Deal the sources, costliest first, to the unit with the least cost so far.
    sort(&mut sources, |a, b| a.0 > b.0 || (a.0 == b.0 && a.1 < b.1));
    let mut costs = [0; UNITS];
    let mut members: Vec<Vec<String>> = Vec::new();
    members.resize(UNITS, Vec::new());
    for (cost, name) in sources {
        let mut k = 0;
        for j in 1..UNITS {
            if costs[j] < costs[k] {
                k = j;
            }
        }
        costs[k] += cost;
        members[k].push(name);
    }

    let mut unit_names = Vec::new();
    for (k, names) in members.iter_mut().enumerate() {
        sort(names, |a, b| a < b);
        let mut text = String::new();
        include(&mut text, CHECK_HEADER);
        for name in names.iter() {
            include(&mut text, name);
        }
        let name = format!("utf_core_{k}.cpp");
        fs::write(out_dir.join(&name), text).expect("write a translation unit of the core");
        unit_names.push(name);
    }
    compile(&root, &out_dir, &unit_names, &mut reruns);
    print!("{}", reruns.0);
}

/// Appends an `#include` line for `file` to `text`.
fn include(text: &mut String, file: &str) {
    text.push_str("#include \"");
    text.push_str(file);
    text.push_str("\"\n");
}

/// Sorts `v` so that no element comes before one it should follow by `before`: an insertion sort,
/// as the lists are a few dozen entries and the standard library's sorts would cost this script's
/// own compile, which every clean build waits for, more than they save.
fn sort<T>(v: &mut [T], before: impl Fn(&T, &T) -> bool) {
    for i in 1..v.len() {
        let mut j = i;
        while j > 0 && before(&v[j], &v[j - 1]) {
            v.swap(j, j - 1);
            j -= 1;
        }
    }
}

/// The value of `HOST_{name}` or else `{name}`, with the variable it came from. A proc macro runs
/// on the host: `HOST_CXX` and the like win over `CXX`, which a cross build may have set for its
/// target.
#[cfg(not(target_env = "msvc"))]
fn host_var(name: &str, reruns: &mut Reruns) -> Option<(String, String)> {
    reruns.env_changed(&format!("HOST_{name}"));
    reruns.env_changed(name);
    let host = format!("HOST_{name}");
    match env::var(&host) {
        Ok(value) => Some((value, host)),
        Err(_) => match env::var(name) {
            Ok(value) => Some((value, name.to_string())),
            Err(_) => None,
        },
    }
}

/// Compiles the units in `out_dir` with the host's C++ compiler, as many at once as Cargo's job
/// count allows, and archives them as `libutf_core.a`.
#[cfg(not(target_env = "msvc"))]
fn compile(root: &Path, out_dir: &Path, units: &[String], reruns: &mut Reruns) {
    use std::process::{Command, Stdio};

    // `CXX` may name a wrapper and the compiler, such as `ccache g++`.
    let (cxx, mut described) = match host_var("CXX", reruns) {
        Some((value, name)) if !value.trim().is_empty() => {
            (value.clone(), format!("`{value}` (named by {name})"))
        }
        _ => {
            let mut found = None;
            for candidate in ["c++", "g++", "clang++"] {
                if found.is_none() && on_path(candidate) {
                    found = Some(candidate);
                }
            }
            let Some(found) = found else {
                fail("no C++ compiler found: install g++ or clang++, or set CXX to one");
            };
            (found.to_string(), format!("`{found}` (found on PATH)"))
        }
    };
    let mut line: Vec<String> = Vec::new();
    push_words(&mut line, &cxx);
    for flag in [
        &format!("-std={STD}"),
        optimization(),
        "-w",
        "-ffunction-sections",
        "-fdata-sections",
    ] {
        line.push(flag.to_string());
    }
    let os = env::var("CARGO_CFG_TARGET_OS").unwrap_or_default();
    if os != "windows" {
        line.push("-fPIC".into());
    }
    for dir in ["core/include", "core/src"] {
        line.push(format!("-I{}", root.join(dir).display()));
    }
    if let Some((flags, name)) = host_var("CXXFLAGS", reruns) {
        push_words(&mut line, &flags);
        described += &format!(" with {name} `{flags}`");
    }

    // The units compile in `out_dir`, named relatively, so that nothing of the build's location
    // ends up in the objects; each one's messages go to a log beside it.
    let jobs: usize = env::var("NUM_JOBS").map_or(1, |n| n.parse().unwrap_or(1));
    let mut failed = Vec::new();
    for batch in units.chunks(jobs.max(1)) {
        let mut running = Vec::new();
        for unit in batch {
            let log = out_dir.join(format!("{unit}.log"));
            let log_file = fs::File::create(&log).expect("create a compiler log");
            let mut command = Command::new(&line[0]);
            for arg in &line[1..] {
                command.arg(arg);
            }
            let child = command
                .arg("-c")
                .arg(unit)
                .arg("-o")
                .arg(format!("{unit}.o"))
                .current_dir(out_dir)
                .stdout(Stdio::null())
                .stderr(log_file)
                .spawn()
                .unwrap_or_else(|e| panic!("cannot run the C++ compiler {described}: {e}"));
            running.push((child, log));
        }
        for (mut child, log) in running {
            if !child.wait().is_ok_and(|status| status.success()) {
                failed.push(fs::read_to_string(log).unwrap_or_default());
            }
        }
    }
    if !failed.is_empty() {
        // The check header's message, or the compiler rejecting the language mode's flag.
        let std_flag = format!("std={STD}");
        let mut logs = String::new();
        for log in &failed {
            logs.push_str(log);
        }
        if logs.contains(REQUIREMENT) || logs.contains(std_flag.as_str()) {
            fail(&format!(
                "{REQUIREMENT}; `CXX` is {described} (its messages are in {out_dir:?})"
            ));
        }
        eprint!("{logs}");
        fail(&format!(
            "the C++ compiler {described} failed to compile the core (messages above)"
        ));
    }

    let lib = out_dir.join("libutf_core.a");
    let _ = fs::remove_file(&lib);
    let (ar, origin) = host_var("AR", reruns).unwrap_or(("ar".into(), "the default".into()));
    let mut archive = Command::new(&ar);
    archive.arg("crs").arg(&lib);
    for unit in units {
        archive.arg(out_dir.join(format!("{unit}.o")));
    }
    let status = archive
        .status()
        .unwrap_or_else(|e| panic!("cannot run the archiver `{ar}` ({origin}): {e}"));
    assert!(
        status.success(),
        "the archiver `{ar}` ({origin}) failed: {status}"
    );

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=utf_core");
    // The C++ standard library that the compiler's own driver would link.
    let vendor = env::var("CARGO_CFG_TARGET_VENDOR").unwrap_or_default();
    let stdlib = match host_var("CXXSTDLIB", reruns) {
        Some((value, _)) => value,
        None => match os.as_str() {
            _ if vendor == "apple" => "c++",
            "freebsd" | "openbsd" => "c++",
            "android" => "c++_shared",
            _ => "stdc++",
        }
        .to_string(),
    };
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
fn compile(root: &Path, out_dir: &Path, units: &[String], _reruns: &mut Reruns) {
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

/// Ends the script with `message` as the last line of its output, which Cargo shows last: without
/// a panic's location and backtrace note after it.
#[cfg(not(target_env = "msvc"))]
fn fail(message: &str) -> ! {
    eprintln!("error: {message}");
    std::process::exit(1);
}

/// Appends the words of `text` (split at whitespace) to `line`.
#[cfg(not(target_env = "msvc"))]
fn push_words(line: &mut Vec<String>, text: &str) {
    for word in text.split_whitespace() {
        line.push(word.to_string());
    }
}

/// Whether an executable called `name` is in a directory of `PATH`.
#[cfg(not(target_env = "msvc"))]
fn on_path(name: &str) -> bool {
    let exe = format!("{name}{}", env::consts::EXE_SUFFIX);
    let Some(paths) = env::var_os("PATH") else {
        return false;
    };
    for dir in env::split_paths(&paths) {
        if dir.join(&exe).is_file() {
            return true;
        }
    }
    false
}

/// Appends every file under `dir` to `files`, sorted and depth first, and asks Cargo to rerun when
/// any of them or any directory changes (a directory change is how a new file shows).
fn collect(dir: &Path, files: &mut Vec<PathBuf>, reruns: &mut Reruns) {
    reruns.changed(dir);
    let mut entries = Vec::new();
    for entry in fs::read_dir(dir).unwrap_or_else(|e| panic!("cannot read {dir:?}: {e}")) {
        entries.push(entry.expect("a directory entry").path());
    }
    sort(&mut entries, |a, b| a < b);
    for path in entries {
        if path.is_dir() {
            collect(&path, files, reruns);
        } else {
            reruns.changed(&path);
            files.push(path);
        }
    }
}
