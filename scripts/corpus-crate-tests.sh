#!/usr/bin/env bash
# Runs real crates' own unit tests through #[unsafe_target_feature("sse2")]: the compiler as the
# judge of the rewrite's meaning.
#
#   scripts/corpus-crate-tests.sh [--fast] [--keep] [CRATE...]
#
# A CRATE is NAME (the newest NAME-VERSION of the Debian registry /usr/share/cargo/registry,
# which the package librust-NAME-dev installs), or NAME@VERSION (that version from crates.io,
# fetched by cargo), either followed by :EDITION to build it as that edition instead of its own.
# Each crate is copied twice into a scratch directory. In the second copy every source file under
# src/ goes through the `annotate` tool, which puts the attribute on each function, impl block and
# inline module the attribute rewrites without refusing (the items of `mod tests` included, at
# any depth) and on the functions and impl blocks that `macro_rules!` bodies write (which then
# reach the attribute with invisible groups around their fragments). Both copies run their unit tests (`cargo test --lib`) and, for crates.io crates, their
# integration tests (`--tests`, not annotated themselves, calling the annotated library); the
# annotated copy must compile and list the same tests with the same results as the original.
# Debian crates build offline from the Debian registry without their dev-dependencies (a crate
# whose original then fails to build is reported as skipped); crates.io crates keep theirs, and
# the annotated copy reuses the original's Cargo.lock. `#[test]` functions in rewritten code run
# where the CPU has SSE2, which x86-64 always has, so they all still run.
#
# --fast runs the subset that the test command runs (crates that pass today, a few minutes on two
# cores). Without crates and without --fast, the whole list runs. Every crate is reported (a
# failure with its first error), then the summary line
#   crate tests: N crates passed (T tests, I items annotated), F failed, S skipped
# exits 1 if any crate failed. Build the annotate tool first (`cmake --build --preset dev`);
# BUILD_DIR selects another build tree; `--keep` keeps the scratch directory.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-${root}/build/dev}"

keep=0
fast=0
while (($#)); do
  case "$1" in
    --keep) keep=1 ;;
    --fast) fast=1 ;;
    *) break ;;
  esac
  shift
done
crates=("$@")
# Crates that pass today: editions 2015 (libc, built only: it has no unit tests; num-traits and
# strsim, with theirs), 2018, 2021 (unicode-width) and 2024 (semver built as 2024); trait-heavy
# generic code and macro_rules! (num-traits, either, semver), a small-vector container with unsafe
# code of its own (smallvec), number formatting (itoa), a codec (hex).
fast_crates=(smallvec libc num-traits strsim@0.11.1 either@1.13.0 semver@1.0.23 semver@1.0.23:2024
             unicode-width@0.1.13 itoa@1.0.11 hex@0.4.3)
if ((${#crates[@]} == 0)); then
  crates=("${fast_crates[@]}")
  if ((!fast)); then
    # Every Debian crate the corpus check reads (most lack their dev-dependencies there and are
    # skipped), more crates.io crates of editions 2015 to 2021 (string metrics and case
    # conversion, hashing, ordered maps, byte buffers, a base64 codec, byte search with SIMD code
    # of its own, bit flags and lazy statics written by macro_rules!), crates built as 2024.
    crates+=(num-traits:2018 either byteorder arrayvec memchr unicode-ident bitflags
             quote proc-macro2 syn heck@0.5.0 heck@0.5.0:2024 fastrand@2.1.1
             either@1.13.0:2024 bytes@1.7.2 indexmap@2.5.0 smallvec@1.13.2 arrayvec@0.7.6 base64@0.22.1
             hashbrown@0.14.5 itertools@0.13.0 memchr@2.7.4 bitflags@1.3.2 lazy_static@1.5.0
             scopeguard@1.2.0 matches@0.1.10 num-integer@0.1.46 ryu@1.0.18 rustc-hash@2.0.0)
  fi
fi

# shellcheck source=scripts/corpus-common.sh
source "${root}/scripts/corpus-common.sh"
corpus_begin utf-crate-tests "${keep}"
export CARGO_BUILD_JOBS="${CARGO_BUILD_JOBS:-2}"
debian_home="${work}/cargo-home"
user_home="${CARGO_HOME:-${HOME:-/root}/.cargo}"

# Copies the crates.io crate NAME@VERSION into $2 (its sources as cargo downloads them).
fetch_crate() {
  local name="${1%@*}" version="${1#*@}" probe="${work}/fetch/${1}"
  mkdir -p "${probe}/src"
  : >"${probe}/src/lib.rs"
  printf '[package]\nname = "fetch-probe"\nversion = "0.0.0"\nedition = "2021"\n[dependencies]\n%s = "=%s"\n[workspace]\n' \
    "${name}" "${version}" >"${probe}/Cargo.toml"
  (cd "${probe}" && CARGO_HOME="${user_home}" cargo fetch --quiet) || return 1
  local src
  src="$(find "${user_home}/registry/src" -mindepth 2 -maxdepth 2 -type d -name "${name}-${version}" | head -n1)"
  [[ -n "${src}" ]] || return 1
  cp -r "${src}" "$2"
}

# Sets the edition of the crate at $1 to $2 (without its minimum Rust version, which may predate
# the edition).
set_edition() {
  sed -i '/^rust-version *=/d' "$1/Cargo.toml"
  if grep -q '^edition *=' "$1/Cargo.toml"; then
    sed -i "0,/^edition *=.*/s//edition = \"$2\"/" "$1/Cargo.toml"
  else
    sed -i "0,/^\[package\]/s//[package]\nedition = \"$2\"/" "$1/Cargo.toml"
  fi
}

# `cargo test` of the targets $3 in $1 with the Cargo home $2; the test lines, sorted, go to
# $1.tests. Each copy builds in a target directory of its own: cargo names a workspace's own
# package by its path relative to the workspace, so two copies of a crate in one target directory
# would share their build and the second copy would not be compiled at all.
run_tests() {
  # shellcheck disable=SC2086
  (cd "$1" && CARGO_HOME="$2" CARGO_TARGET_DIR="$1.target" timeout 900 cargo test $3 -- --test-threads=2 \
     >"$1.out" 2>"$1.log") || { sort "$1.out" >"$1.tests" 2>/dev/null || true; return 1; }
  grep -E '^test .* \.\.\. ' "$1.out" | sort >"$1.tests" || true
}

# The first compiler error of a log, with its location.
first_error() {
  grep -m1 -A2 -E '^error' "$1" | sed 's/^/    /' || tail -n 3 "$1" | sed 's/^/    /'
}

passed=0
failed=0
skipped=0
total_tests=0
total_items=0
failures=()
printf '%-28s %-7s %5s %6s %9s  %s\n' crate edition files tests annotated result
for entry in "${crates[@]}"; do
  source_name="${entry%%:*}"
  edition=""
  [[ "${entry}" == *:* ]] && edition="${entry##*:}"
  label="${entry}"
  slot="${entry//[\/:]/_}"
  orig="${work}/orig/${slot}"
  copy="${work}/annotated/${slot}"
  mkdir -p "${work}/orig" "${work}/annotated"
  if [[ "${source_name}" == *@* ]]; then
    home="${user_home}"
    targets="--lib --tests"
    if ! fetch_crate "${source_name}" "${orig}"; then
      echo "${label}: FAIL: cannot fetch ${source_name} from crates.io"
      failed=$((failed + 1))
      failures+=("${label}")
      continue
    fi
    corpus_strip_manifest "${orig}" targets
  else
    home="${debian_home}"
    targets="--lib"
    dir="$(corpus_crate_dir "${source_name}")" || true
    if [[ -z "${dir}" ]]; then
      echo "${label}: FAIL: not in ${registry}; install librust-${source_name}-dev"
      failed=$((failed + 1))
      failures+=("${label}")
      continue
    fi
    cp -r "${dir}" "${orig}"
    corpus_strip_manifest "${orig}" all
  fi
  [[ -n "${edition}" ]] && set_edition "${orig}" "${edition}"
  edition_used="$(sed -n 's/^edition *= *"\([0-9]*\)".*/\1/p' "${orig}/Cargo.toml" | head -n1)"
  edition_used="${edition_used:-2015}"
  cp -r "${orig}" "${copy}"
  read -r files items < <(corpus_annotate_tree "${copy}" 2>"${copy}.annotate")

  if ! run_tests "${orig}" "${home}" "${targets}"; then
    printf '%-28s %-7s %5d %6s %9d  %s\n' "${label}" "${edition_used}" "${files}" - "${items}" \
      "skipped: the original does not build or pass"
    first_error "${orig}.log"
    skipped=$((skipped + 1))
    continue
  fi
  [[ -f "${orig}/Cargo.lock" ]] && cp "${orig}/Cargo.lock" "${copy}/Cargo.lock"
  tests="$(wc -l <"${orig}.tests")"
  result=ok
  if ! run_tests "${copy}" "${home}" "${targets}"; then
    if grep -q '^error' "${copy}.log"; then
      result="FAIL: the annotated copy does not compile"
    else
      result="FAIL: tests fail in the annotated copy"
    fi
  elif ! cmp -s "${orig}.tests" "${copy}.tests"; then
    result="FAIL: other tests or results than the original"
  fi
  printf '%-28s %-7s %5d %6d %9d  %s\n' "${label}" "${edition_used}" "${files}" "${tests}" \
    "${items}" "${result}"
  if [[ "${result}" == ok ]]; then
    passed=$((passed + 1))
    total_tests=$((total_tests + tests))
    total_items=$((total_items + items))
  else
    failed=$((failed + 1))
    failures+=("${label}")
    if grep -q '^error' "${copy}.log"; then
      first_error "${copy}.log"
    else
      diff "${orig}.tests" "${copy}.tests" | grep '^[<>]' | head -n 5 | sed 's/^/    /' || true
    fi
  fi
done

echo "crate tests: ${passed} crates passed (${total_tests} tests, ${total_items} items annotated)," \
     "${failed} failed${failures[*]:+ (${failures[*]})}, ${skipped} skipped"
((failed == 0))
