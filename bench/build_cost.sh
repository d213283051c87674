#!/usr/bin/env bash
# What the macros cost the crates that use them, in build time, measured against the alternatives.
#
#   bench/build_cost.sh [edit] [clean] [timings]      (no argument: all three)
#
# edit     Edit-compile cycle. Consumer crates with N functions each: (a) plain, (b) written by
#          hand in the shape the macro expands to, (c) plain under one module-level attribute, and
#          plain with one attribute per function; and, for the compiler's own share, plain with one
#          attribute per function of two macros without dependencies: one that returns the item as
#          it is, one that rebuilds every token tree of it. Times `cargo check` and `cargo build`
#          of each after touching its source (so only the consumer recompiles) and prints the
#          macro's own cost, (c)/(b), and the cost of the expanded shape, (b)/(a).
# clean    Clean build. One small consumer, built from scratch (`cargo build -jJOBS`, debug and
#          release) against this crate, against a pass-through attribute macro built on syn
#          (features "full") and quote, and against a pass-through macro without dependencies.
#          Prints the ratios to this crate's build.
# timings  One clean `cargo build --timings -jJOBS` of the consumer of this crate, broken down by
#          unit (the build script's C++ compile is its "run" unit).
#
# Settings (environment): N=2000 functions, RUNS=10 runs per edit-cycle figure, CLEAN_RUNS=5 per
# clean-build figure, WARMUP=2, JOBS=2, CRATE=<this repository> (the crate measured; a snapshot of
# its package files is taken at the start), ALT_CRATE=<none> (another version of the crate, such
# as a checkout with a different build script, measured beside it by `clean` and `timings`),
# WORK=<new temporary directory> (kept afterwards, so the generated crates and hyperfine's exports
# can be looked at).
#
# Needs bash, cargo and hyperfine (Debian/Ubuntu: `apt-get install hyperfine`; elsewhere
# `cargo install hyperfine`). The syn and quote peer is fetched from crates.io once, by cargo; every
# timed command runs with `--offline`.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
N="${N:-2000}"
RUNS="${RUNS:-10}"
CLEAN_RUNS="${CLEAN_RUNS:-5}"
WARMUP="${WARMUP:-2}"
JOBS="${JOBS:-2}"
CRATE="${CRATE:-$(dirname "$here")}"
WORK="${WORK:-$(mktemp -d "${TMPDIR:-/tmp}/utf-build-cost.XXXXXX")}"

sections=("$@")
((${#sections[@]})) || sections=(edit clean timings)
for s in "${sections[@]}"; do
  case "$s" in
    edit | clean | timings) ;;
    *) echo "usage: $0 [edit] [clean] [timings]" >&2; exit 2 ;;
  esac
done

for tool in cargo hyperfine; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "error: $tool not found." >&2
    [[ "$tool" == hyperfine ]] &&
      echo "Install it with 'apt-get install hyperfine' (Debian, Ubuntu) or 'cargo install hyperfine'." >&2
    exit 1
  fi
done

mkdir -p "$WORK"
echo "work directory: $WORK"
echo "machine: $(nproc) cores; $(uptime | sed 's/.*load/load/')"
echo "$(rustc --version); $(cargo --version); hyperfine $(hyperfine --version | awk '{print $2}')"

# ---- The crates under test --------------------------------------------------------------------

# snapshot FROM TO: the package files of the crate, so edits made to it during the run change nothing.
snapshot() {
  rm -rf "$2"
  mkdir -p "$2/core"
  cp -R "$1/Cargo.toml" "$1/build.rs" "$1/src" "$1/README.md" "$2/"
  cp -R "$1/core/include" "$1/core/src" "$2/core/"
}
crate="$WORK/crates/unsafe-target-feature"
snapshot "$CRATE" "$crate"
peers=(this)
if [[ -n "${ALT_CRATE:-}" ]]; then
  alt_crate="$WORK/crates/alt/unsafe-target-feature"
  snapshot "$ALT_CRATE" "$alt_crate"
  peers+=(alt)
fi
peers+=(syn plain)

# A pass-through attribute on the usual syn + quote stack: parses the item, prints it back.
syn_peer="$WORK/crates/passthrough-syn"
mkdir -p "$syn_peer/src"
cat >"$syn_peer/Cargo.toml" <<'EOF'
[package]
name = "passthrough-syn"
version = "0.1.0"
edition = "2021"

[lib]
proc-macro = true

[dependencies]
syn = { version = "2", features = ["full"] }
quote = "1"
EOF
cat >"$syn_peer/src/lib.rs" <<'EOF'
use proc_macro::TokenStream;

#[proc_macro_attribute]
pub fn unsafe_target_feature(attr: TokenStream, item: TokenStream) -> TokenStream {
    let _features = syn::parse_macro_input!(attr as syn::LitStr);
    let item = syn::parse_macro_input!(item as syn::Item);
    quote::quote!(#item).into()
}
EOF

# A pass-through attribute without dependencies.
plain_peer="$WORK/crates/passthrough-plain"
mkdir -p "$plain_peer/src"
cat >"$plain_peer/Cargo.toml" <<'EOF'
[package]
name = "passthrough-plain"
version = "0.1.0"
edition = "2021"

[lib]
proc-macro = true
EOF
cat >"$plain_peer/src/lib.rs" <<'EOF'
use proc_macro::TokenStream;

#[proc_macro_attribute]
pub fn unsafe_target_feature(_attr: TokenStream, item: TokenStream) -> TokenStream {
    item
}
EOF

# A macro without dependencies that rebuilds every token tree of the item, the least work any macro
# does that changes tokens: the compiler's own cost of handing tokens over and taking them back.
rebuild_peer="$WORK/crates/rebuild-plain"
mkdir -p "$rebuild_peer/src"
cat >"$rebuild_peer/Cargo.toml" <<'EOF'
[package]
name = "rebuild-plain"
version = "0.1.0"
edition = "2021"

[lib]
proc-macro = true
EOF
cat >"$rebuild_peer/src/lib.rs" <<'EOF'
use proc_macro::{Group, TokenStream, TokenTree};

fn rebuild(stream: TokenStream) -> TokenStream {
    stream
        .into_iter()
        .map(|tree| match tree {
            TokenTree::Group(g) => {
                let mut new = Group::new(g.delimiter(), rebuild(g.stream()));
                new.set_span(g.span());
                TokenTree::Group(new)
            }
            other => other,
        })
        .collect()
}

#[proc_macro_attribute]
pub fn unsafe_target_feature(_attr: TokenStream, item: TokenStream) -> TokenStream {
    rebuild(item)
}
EOF

# ---- Generated sources ------------------------------------------------------------------------

# Function i as written by its author; $2 is the attribute line to put before it, if any.
plain_fn() {
  local i="$1" attr="${2:-}"
  [[ -n "$attr" ]] && printf '    %s\n' "$attr"
  printf '    /// Kernel %d.\n' "$i"
  printf '    pub fn f%d(a: &[u32], b: u32) -> u32 {\n' "$i"
  printf '        let mut s = b;\n'
  printf '        for x in a.iter() { s = s.wrapping_add(*x ^ %d); }\n' "$i"
  printf '        s\n'
  printf '    }\n'
}

# Function i in the shape the macro expands it to (check with the core's expansion viewer,
# core/tools/expand.cpp, when the rewrite changes).
expanded_fn() {
  local i="$1"
  printf '    #[inline(always)]\n'
  printf '    /// Kernel %d.\n' "$i"
  printf '    pub fn f%d(a: &[u32], b: u32) -> u32 {\n' "$i"
  printf '        #[target_feature(enable = "avx2")]\n'
  printf '        #[deny(unsafe_op_in_unsafe_fn)]\n'
  printf '        unsafe fn _impl_f%d(a: &[u32], b: u32) -> u32 {\n' "$i"
  printf '            let mut s = b;\n'
  printf '            for x in a.iter() { s = s.wrapping_add(*x ^ %d); }\n' "$i"
  printf '            s\n'
  printf '        }\n'
  printf '        unsafe { _impl_f%d(a, b) }\n' "$i"
  printf '    }\n'
}

# The library source of one consumer shape: plain, expanded, module or function.
consumer_lib() {
  local shape="$1" count="$2" i
  printf '//! Generated by bench/build_cost.sh: %d functions, %s shape.\n' "$count" "$shape"
  printf '#![deny(warnings)]\n\n'
  case "$shape" in
    module) printf 'use unsafe_target_feature::unsafe_target_feature;\n\n#[unsafe_target_feature("avx2")]\n' ;;
    function) printf 'use unsafe_target_feature::unsafe_target_feature;\n\n' ;;
  esac
  printf 'pub mod kernels {\n'
  [[ "$shape" == function ]] && printf '    use super::unsafe_target_feature;\n\n'
  for ((i = 0; i < count; ++i)); do
    case "$shape" in
      plain | module) plain_fn "$i" ;;
      expanded) expanded_fn "$i" ;;
      function) plain_fn "$i" '#[unsafe_target_feature("avx2")]' ;;
    esac
  done
  printf '}\n'
}

# consumer_crate DIR NAME DEPENDENCY-LINE SHAPE COUNT
consumer_crate() {
  local dir="$1" name="$2" dep="$3" shape="$4" count="$5"
  mkdir -p "$dir/src"
  {
    printf '[package]\nname = "%s"\nversion = "0.1.0"\nedition = "2021"\n\n[dependencies]\n' "$name"
    [[ -n "$dep" ]] && printf '%s\n' "$dep"
  } >"$dir/Cargo.toml"
  consumer_lib "$shape" "$count" >"$dir/src/lib.rs"
}

# The mean time of the command named $2 in hyperfine's CSV export $1.
mean_of() {
  awk -F, -v name="$2" '$1 == name { print $2 }' "$1"
}

# ratio A B: A/B to three decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# ---- Edit-compile cycle -----------------------------------------------------------------------

run_edit() {
  local ws="$WORK/edit" dep
  rm -rf "$ws"
  mkdir -p "$ws"
  printf '[workspace]\nmembers = ["plain", "expanded", "module", "function", "passthrough", "rebuild"]\nresolver = "2"\n' \
    >"$ws/Cargo.toml"
  dep="unsafe-target-feature = { path = \"$crate\" }"
  consumer_crate "$ws/plain" plain "" plain "$N"
  consumer_crate "$ws/expanded" expanded "" expanded "$N"
  consumer_crate "$ws/module" module "$dep" module "$N"
  consumer_crate "$ws/function" function "$dep" function "$N"
  consumer_crate "$ws/passthrough" passthrough \
    "unsafe-target-feature = { package = \"passthrough-plain\", path = \"$plain_peer\" }" function "$N"
  consumer_crate "$ws/rebuild" rebuild \
    "unsafe-target-feature = { package = \"rebuild-plain\", path = \"$rebuild_peer\" }" function "$N"
  export CARGO_TARGET_DIR="$ws/target"
  echo
  echo "== edit-compile cycle: $N functions per crate, $RUNS runs after $WARMUP warmups"
  (cd "$ws" && cargo build -q --workspace && cargo check -q --workspace)

  local cmd
  for cmd in check build; do
    local args=() shape
    for shape in plain expanded module function passthrough rebuild; do
      args+=(--prepare "touch $ws/$shape/src/lib.rs" -n "$shape"
        "cd $ws && cargo $cmd -q --offline -p $shape")
    done
    hyperfine --style basic --warmup "$WARMUP" --runs "$RUNS" --export-csv "$ws/$cmd.csv" \
      --export-json "$ws/$cmd.json" "${args[@]}"
    local a b cm cf cp cr
    a="$(mean_of "$ws/$cmd.csv" plain)"
    b="$(mean_of "$ws/$cmd.csv" expanded)"
    cm="$(mean_of "$ws/$cmd.csv" module)"
    cf="$(mean_of "$ws/$cmd.csv" function)"
    cp="$(mean_of "$ws/$cmd.csv" passthrough)"
    cr="$(mean_of "$ws/$cmd.csv" rebuild)"
    printf 'cargo %s means: (a) plain %.3f s, (b) expanded %.3f s, (c) module %.3f s, (c) per function %.3f s\n' \
      "$cmd" "$a" "$b" "$cm" "$cf"
    printf 'cargo %s references: pass-through per function %.3f s, rebuilding pass-through per function %.3f s\n' \
      "$cmd" "$cp" "$cr"
    printf 'cargo %s ratios: (c)/(b) module %s, (c)/(b) per function %s, (b)/(a) %s; pass-through/(a) %s, rebuilding/(a) %s\n' \
      "$cmd" "$(ratio "$cm" "$b")" "$(ratio "$cf" "$b")" "$(ratio "$b" "$a")" "$(ratio "$cp" "$a")" "$(ratio "$cr" "$a")"
  done
  unset CARGO_TARGET_DIR
}

# ---- Clean builds -----------------------------------------------------------------------------

# The small consumer of the clean-build figures: a few annotated functions, one module.
clean_consumers() {
  local root="$WORK/clean"
  rm -rf "$root"
  consumer_crate "$root/this" consumer "unsafe-target-feature = { path = \"$crate\" }" function 20
  [[ -n "${alt_crate:-}" ]] &&
    consumer_crate "$root/alt" consumer "unsafe-target-feature = { path = \"$alt_crate\" }" function 20
  consumer_crate "$root/syn" consumer \
    "unsafe-target-feature = { package = \"passthrough-syn\", path = \"$syn_peer\" }" function 20
  consumer_crate "$root/plain" consumer \
    "unsafe-target-feature = { package = \"passthrough-plain\", path = \"$plain_peer\" }" function 20
  local peer
  for peer in "${peers[@]}"; do
    # Resolves (and for the syn peer downloads) once; the timed builds are offline.
    (cd "$root/$peer" && CARGO_TARGET_DIR="$root/$peer/target" cargo build -q -j"$JOBS")
  done
}

run_clean() {
  local root="$WORK/clean"
  echo
  echo "== clean build of a small consumer (20 annotated functions), -j$JOBS, $CLEAN_RUNS runs"
  local profile
  for profile in debug release; do
    local flag="" args=() peer
    [[ "$profile" == release ]] && flag="--release"
    for peer in "${peers[@]}"; do
      args+=(--prepare "rm -rf $root/$peer/target" -n "$peer"
        "cd $root/$peer && CARGO_TARGET_DIR=$root/$peer/target cargo build -q --offline -j$JOBS $flag")
    done
    hyperfine --style basic --warmup 1 --runs "$CLEAN_RUNS" --export-csv "$root/$profile.csv" \
      --export-json "$root/$profile.json" "${args[@]}"
    local t s p
    t="$(mean_of "$root/$profile.csv" this)"
    s="$(mean_of "$root/$profile.csv" syn)"
    p="$(mean_of "$root/$profile.csv" plain)"
    printf 'clean %s means: this crate %.3f s, syn+quote pass-through %.3f s, zero-dependency pass-through %.3f s\n' \
      "$profile" "$t" "$s" "$p"
    printf 'clean %s ratios: this/syn %s, this/zero-dependency %s\n' \
      "$profile" "$(ratio "$t" "$s")" "$(ratio "$t" "$p")"
    if [[ -n "${alt_crate:-}" ]]; then
      local o
      o="$(mean_of "$root/$profile.csv" alt)"
      printf 'clean %s: ALT_CRATE %.3f s; this/ALT_CRATE %s, ALT_CRATE/syn %s\n' \
        "$profile" "$o" "$(ratio "$t" "$o")" "$(ratio "$o" "$s")"
    fi
  done
}

# ---- Where the clean build's time goes --------------------------------------------------------

run_timings() {
  local which
  for which in this ${alt_crate:+alt}; do
    timings_of "$which"
  done
}

timings_of() {
  local root="$WORK/clean/$1" profile
  echo
  echo "== cargo build --timings -j$JOBS of the consumer of $([[ $1 == this ]] && echo this crate || echo ALT_CRATE) (seconds per unit)"
  for profile in debug release; do
    local flag=""
    [[ "$profile" == release ]] && flag="--release"
    rm -rf "$root/target"
    (cd "$root" && CARGO_TARGET_DIR="$root/target" cargo build -q --offline -j"$JOBS" $flag --timings)
    local html
    html="$(ls -t "$root"/target/cargo-timings/cargo-timing-*.html | head -n1)"
    echo "-- $profile ($html)"
    # The report embeds the units as a pretty-printed JSON array (`const UNIT_DATA = [...]`): each
    # has "name", "mode", "target", then its own "start" and "duration" before its sections.
    # The build script's run, which compiles the C++ core, is the unit with target " (run)".
    awk '
      /const UNIT_DATA = \[/ { on = 1; next }
      on && /^\];/ { on = 0 }
      !on { next }
      { line = $0; sub(/^ *"[a-z_]*": "?/, "", line); sub(/"?,?$/, "", line) }
      /^    "name":/ { name = line; target = ""; seen_start = 0 }
      /^    "target":/ { target = line }
      /^    "start":/ && !seen_start { start = line; seen_start = 1 }
      /^    "duration":/ { printf "  start %6.2f  %6.2f s  %s%s\n", start, line, name, target }
    ' "$html"
    grep -o 'Total time:</td><td>[^<]*' "$html" | sed 's/.*<td>/  total /' || true
  done
}

for s in "${sections[@]}"; do
  case "$s" in
    edit) run_edit ;;
    clean) clean_consumers; run_clean ;;
    timings) [[ -d "$WORK/clean/this" ]] || clean_consumers; run_timings ;;
  esac
done
