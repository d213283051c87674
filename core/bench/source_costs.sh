#!/usr/bin/env bash
# What each source of the core costs to compile, as build.rs compiles it: prints the lines of
# build.rs's COSTS table.
#
#   core/bench/source_costs.sh        (CXX: the compiler, default g++; JOBS: compiles at once)
#
# A source's cost is the user-space instructions (counted by `perf stat`) of compiling the whole
# core as one translation unit at -Og, less those of the core without that source: what the
# source adds to a unit that holds the rest, its share of the headers' inline code included once.
# Instruction counts drift by well under 1% where times drift by 30% on a shared machine, and
# compiles running side by side do not change them. Needs bash, perf and the compiler.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cxx="${CXX:-g++}"
jobs="${JOBS:-4}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cd "$root/core/src"
mapfile -t sources < <(find . -name '*.cpp' | sed 's|^\./||' | LC_ALL=C sort)

# unit NAME SOURCE... : a translation unit as build.rs writes them.
unit() {
  local name="$1"
  shift
  {
    echo '#include "language_check.h"'
    printf '#include "%s"\n' "$@"
  } >"$work/$name.cpp"
}
unit all "${sources[@]}"
for s in "${sources[@]}"; do
  rest=()
  for t in "${sources[@]}"; do [[ "$t" == "$s" ]] || rest+=("$t"); done
  unit "without_${s//\//_}" "${rest[@]}"
done

count() {
  perf stat -x, -e instructions:u -o "$1.perf" \
    $cxx -std=c++20 -Og -w -ffunction-sections -fdata-sections -fPIC \
    -I"$root/core/include" -I"$root/core/src" -c "$1" -o /dev/null
}
export -f count
export cxx root
find "$work" -name '*.cpp' -print0 | xargs -0 -n1 -P"$jobs" bash -c 'count "$0"'

millions() { awk -F, '$3 ~ /^instructions/ { printf "%d", $1 / 1e6 }' "$work/$1.cpp.perf"; }
all="$(millions all)"
echo "// the whole core: ${all} M instructions" >&2
for s in "${sources[@]}"; do
  printf '    ("%s", %d),\n' "$s" $((all - $(millions "without_${s//\//_}")))
done
