#!/usr/bin/env bash
# Where the instructions of an attribute macro go during one `cargo check` of a consumer.
#
#   bench/macro_profile.sh WORKSPACE SHAPE [ENTRY]
#
# WORKSPACE is the edit-cycle workspace that bench/build_cost.sh leaves in WORK/edit and SHAPE one
# of its consumers (function, module, floor_function, floor_module, ...). The consumer's rustc
# command is taken from `cargo check -v` after touching its source and run once under callgrind,
# which counts only inside ENTRY, the macro's function (by default this crate's
# `unsafe_target_feature::bridge::expand`; `rewrite_plain::unsafe_target_feature` for the floor
# shapes). The instructions are summed by where they run: the C++ core; the macro crate's own
# Rust code; the standard library's generic code compiled into the macro crate (at the macro's
# opt-level, 0 by default, with the standard library's debug checks); the `proc_macro` client;
# the compiler's side of the bridge; the allocator, memcpy and thread-local lookups. Prints
# millions, shares, and thousands per function of the consumer, and the calls into the compiler
# (each a round trip through the bridge's buffer) per function. With KEEP=DIR the callgrind
# profile stays in DIR for callgrind_annotate.
#
# Needs bash, awk, cargo and valgrind (callgrind, callgrind_annotate).
set -euo pipefail

if (($# < 2)); then
  echo "usage: $0 WORKSPACE SHAPE [ENTRY]" >&2
  exit 2
fi
ws="$(cd "$1" && pwd)" shape="$2"
case "$shape" in
  floor_*) entry="${3:-rewrite_plain::unsafe_target_feature}" ;;
  *) entry="${3:-unsafe_target_feature::bridge::expand}" ;;
esac
for tool in cargo valgrind callgrind_annotate; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "error: $tool not found." >&2
    exit 1
  fi
done
export CARGO_TARGET_DIR="${CARGO_TARGET_DIR:-$ws/target}"
out="$(mktemp -d "${TMPDIR:-/tmp}/macro-profile.XXXXXX")"
trap 'rm -rf "$out"' EXIT
if [[ -n "${KEEP:-}" ]]; then
  mkdir -p "$KEEP"
  KEEP="$(cd "$KEEP" && pwd)"
fi

functions="$(grep -c '^ *pub fn f[0-9]' "$ws/$shape/src/lib.rs" || true)"
((functions > 0)) || functions=1
(cd "$ws" && cargo check -q --offline -p "$shape")
touch "$ws/$shape/src/lib.rs"
command="$(cd "$ws" && cargo check -v --offline -p "$shape" 2>&1 |
  sed -n 's/^ *Running `\(.*rustc .*--crate-name '"$shape"' .*\)`$/\1/p' | tail -n1)"
if [[ -z "$command" ]]; then
  echo "error: no rustc command for $shape in cargo check -v" >&2
  exit 1
fi
(cd "$ws" && valgrind --tool=callgrind --trace-children=yes --toggle-collect="$entry" \
  --callgrind-out-file="$out/callgrind.%p" bash -c "$command" >"$out/valgrind.log" 2>&1)
profile="$(ls -S "$out"/callgrind.* | head -n1)"
callgrind_annotate --threshold=100 "$profile" >"$out/self.txt" 2>/dev/null

echo "$shape: instructions inside $entry, $functions functions"
awk -v n="$functions" -v own="${entry%%::*}" '
  /PROGRAM TOTALS/ { next }
  /^ *[0-9,]+ +\(/ {
    count = $1; gsub(",", "", count)
    sym = $0; sub(/^ *[0-9,]+ +\( *[0-9.]+%\) +/, "", sym); sub(/^[^:]*:/, "", sym)
    if (sym ~ /^(malloc|free|realloc|calloc|pa_|tcache|arena_|__memcpy|__memmove|__memset|__memcmp|memcpy|memmove|__rustc::__rdl|__rdl|_int_|__tls_get_addr)/) c = "allocator, memcpy, thread-locals"
    else if (sym ~ /utf::|^utf1_|^std::|^void std::|^bool std::|__gnu_cxx|^operator (new|delete)|^__cxa/) c = "C++ core"
    else if (sym ~ /rustc_/) c = "compiler side of the bridge"
    else if (sym ~ /proc_macro::/) c = "proc_macro client"
    else if (index(sym, own "::") == 1) c = "the macro crate'"'"'s Rust code"
    else c = "standard library generics in the macro crate"
    sum[c] += count; total += count
  }
  END {
    for (c in sum) printf "%9.1f M %6.1f%% %8.1f k/fn  %s\n", sum[c] / 1e6, 100 * sum[c] / total, sum[c] / n / 1e3, c | "sort -rn"
    close("sort -rn")
    printf "%9.1f M %6.1f%% %8.1f k/fn  total\n", total / 1e6, 100, total / n / 1e3
  }' "$out/self.txt"

# The calls into the compiler: every request the proc_macro client sends reaches the server's
# dispatcher once. Callgrind names a function in full the first time and by its number after.
awk -v n="$functions" '
  /^c?fn=\(/ {
    id = $0; sub(/^c?fn=\(/, "", id); sub(/\).*/, "", id)
    name = $0; sub(/^c?fn=\([0-9]+\) ?/, "", name)
    if (name != "") names[id] = name
    callee = /^cfn=/ ? names[id] : ""
    next
  }
  /^calls=/ && callee ~ /server::Dispatcher<.*>>::dispatch$/ {
    count = $0; sub(/^calls=/, "", count); sub(/ .*/, "", count); calls += count
  }
  END { printf "%9.1f calls per function into the compiler\n", calls / n }' "$profile"
if [[ -n "${KEEP:-}" ]]; then
  cp "$profile" "$KEEP/callgrind.$shape"
  echo "profile: $KEEP/callgrind.$shape"
fi
