#!/usr/bin/env bash
# Compiles a sample of real crates through #[unsafe_target_feature("sse2")] with the real compiler.
#
#   scripts/corpus-compile-sample.sh [--keep] [CRATE...]
#
# Each crate (a name such as `memchr`, found as /usr/share/cargo/registry/NAME-VERSION, which the
# Debian package librust-NAME-dev installs; or a directory) is copied twice into a scratch
# directory. The first copy is checked as it is. In the second, every source file under src/ goes
# through the `annotate` tool, which puts the attribute on each function, impl block and inline
# module that the attribute rewrites without refusing. The attribute is this repository's
# proc-macro crate, built first with the toolchain's own cargo setup and handed to rustc with
# `--extern` rather than as a dependency (so the crates' dependency graphs stay as they are, and
# Debian's `cc` 1.0.73, which lacks `Build::std`, is not asked to build it). Both copies are
# checked with `cargo check --lib --offline`, their dependencies coming from the Debian registry
# directory (a directory source replacing crates.io).
# The rewrite must compile wherever the original did: the script exits 1 when an annotated copy
# fails whose original passed. Build the tool first (`cmake --build --preset dev`); BUILD_DIR
# selects another build tree. `--keep` keeps the scratch directory and prints where it is.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-${root}/build/dev}"

keep=0
if [[ "${1:-}" == "--keep" ]]; then
  keep=1
  shift
fi
crates=("$@")
if ((${#crates[@]} == 0)); then
  # Crates of every edition with few dependencies: number formatting and parsing, encodings, byte
  # and string searching (memchr, simdutf8 and aho-corasick with SIMD code of their own), hash
  # maps and small containers, parser combinators, iterator adaptors, a JSON library.
  crates=(itoa hex base64 byteorder memchr smallvec arrayvec semver percent-encoding humantime
          fastrand minimal-lexical unicode-segmentation bytemuck adler32 simdutf8 slab tinyvec half
          heck same-file hashbrown bytes itertools regex-syntax aho-corasick serde_json
          crossbeam-utils either unicode-width strsim indexmap nom)
fi

# shellcheck source=scripts/corpus-common.sh
source "${root}/scripts/corpus-common.sh"
# The warning counts of the two copies are compared, as lints stay warnings.
corpus_begin utf-compile-sample "${keep}"
# Cargo reads its configuration from this home only: crates.io is replaced by Debian's registry.
export CARGO_HOME="${work}/cargo-home"

# Each copy checks in a target directory of its own: cargo names a workspace's own package by its
# path relative to the workspace, so two copies of a crate in one target directory would share
# their build and the second would not be checked at all.
check() {
  (cd "$1" && CARGO_TARGET_DIR="$1.target" cargo check --lib --offline --quiet \
     --message-format short 2>"$1.log")
}

failures=0
compiled=0
baseline_failed=0
total_files=0
total_annotated=0
printf '%-26s %-8s %-9s %6s %9s  %s\n' crate original rewrite files annotated warnings
for crate in "${crates[@]}"; do
  dir="$(corpus_crate_dir "${crate}")" || true
  if [[ -z "${dir}" ]]; then
    echo "error: crate ${crate} not found in ${registry}; install librust-${crate}-dev" >&2
    failures=$((failures + 1))
    continue
  fi
  name="$(basename "${dir}")"
  orig="${work}/orig/${name}"
  copy="${work}/annotated/${name}"
  mkdir -p "${work}/orig" "${work}/annotated"
  cp -r "${dir}" "${orig}"
  corpus_strip_manifest "${orig}" all
  cp -r "${orig}" "${copy}"
  read -r files annotated < <(corpus_annotate_tree "${copy}")

  original=pass
  rewrite=pass
  check "${orig}" || original=FAIL
  check "${copy}" || rewrite=FAIL
  warnings_orig="$(grep -c 'warning:' "${orig}.log" || true)"
  warnings_copy="$(grep -c 'warning:' "${copy}.log" || true)"
  printf '%-26s %-8s %-9s %6d %9d  %s -> %s\n' "${name}" "${original}" "${rewrite}" "${files}" \
    "${annotated}" "${warnings_orig}" "${warnings_copy}"
  if [[ "${original}" == FAIL ]]; then
    baseline_failed=$((baseline_failed + 1))
    sed 's/^/    original: /' "${orig}.log" | head -n 5
    continue
  fi
  total_files=$((total_files + files))
  total_annotated=$((total_annotated + annotated))
  if [[ "${rewrite}" == FAIL ]]; then
    failures=$((failures + 1))
    grep -E '^[^ ].*error' "${copy}.log" | sed 's/^/    rewrite: /' | head -n 20
  else
    compiled=$((compiled + 1))
    if ((warnings_copy > warnings_orig)); then
      grep 'warning:' "${copy}.log" | sed 's/^/    rewrite: /' | head -n 10
    fi
  fi
done

echo "compiled through the attribute: ${compiled} crates (${total_files} files, ${total_annotated} items" \
     "annotated); ${failures} failed; ${baseline_failed} skipped because the original does not compile"
((failures == 0))
