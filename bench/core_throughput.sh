#!/usr/bin/env bash
# Expansion throughput of the C++ core (core/bench/expand_bench.cpp) at three optimization levels:
# the CMake release preset (-O3), -Og (what build.rs compiles the core with), and -O0 (what a
# build script gets from Cargo for proc macros by default, and what `cc` would use). Builds each,
# runs it, and prints per case the input tokens per second of each build, the slowdown of the
# -Og and -O0 builds against the release build, the instructions per input token of the release
# and -Og builds (where Linux lets a program count them: they drift far less with the machine's
# load than times do), the peak heap over the input size, and the scaling check: the time for
# 10000 items over ten times the time for 1000.
#
#   bench/core_throughput.sh            (REPS=5 repetitions per case; the median is reported;
#                                        ROUNDS=5 rounds of the separate scaling check at -Og
#                                        and optimized; SCALING_ONLY=1 runs only that check)
#
# KEEP_HEAP=1 runs the programs with glibc's malloc keeping freed memory instead of handing it
# back to the kernel (as the compiler's own allocator does), so that large cases do not pay for
# fresh zeroed pages on every iteration.
#
# Needs cmake, ninja, a C++20 compiler and Google Benchmark (Debian: `apt-get install
# libbenchmark-dev`). Build trees: build/release, build/bench-Og, build/bench-O0.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
REPS="${REPS:-5}"
out="${OUT:-$root/build/bench-results}"
mkdir -p "$out"

if ! { dpkg -s libbenchmark-dev >/dev/null 2>&1 || [[ -n "${benchmark_DIR:-}" ]]; }; then
  echo "note: Google Benchmark may be missing (Debian: apt-get install libbenchmark-dev)" >&2
fi

configure_plain() {  # configure_plain DIR FLAGS
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="$2" \
    -DUTF_BUILD_TESTS=OFF -DUTF_BUILD_TOOLS=OFF -DUTF_CARGO_TEST=OFF >/dev/null
}

cmake --preset release >/dev/null
configure_plain build/bench-Og -Og
configure_plain build/bench-O0 -O0
for dir in build/release build/bench-Og build/bench-O0; do
  cmake --build "$dir" --target expand_bench >/dev/null
  if [[ ! -x "$dir/expand_bench" ]]; then
    echo "error: $dir/expand_bench was not built (is Google Benchmark installed?)" >&2
    exit 1
  fi
done

echo "machine: $(nproc) cores; $(uptime | sed 's/.*load/load/'); $(c++ --version | head -n1)"
if [[ -z "${SCALING_ONLY:-}" ]]; then
for build in release Og O0; do
  dir=build/release
  [[ "$build" != release ]] && dir="build/bench-$build"
  echo
  echo "== $build build ($dir/expand_bench)"
  env ${KEEP_HEAP:+GLIBC_TUNABLES=glibc.malloc.trim_threshold=4000000000:glibc.malloc.mmap_threshold=4000000000} \
    "$dir/expand_bench" --benchmark_repetitions="$REPS" --benchmark_report_aggregates_only=true \
    --benchmark_counters_tabular=true --benchmark_out="$out/$build.json" \
    --benchmark_out_format=json 2>&1 | grep -E '_median|^Benchmark|^-+$' || true
done

# name cpu_ns tokens_per_s heap_per_in instr_per_token, one line per case, from a benchmark JSON
# file (medians; "-" for instructions where they were not counted).
medians() {
  awk '
    /"name":/ { name = $2; gsub(/[",]/, "", name); instr = "-"; heap = "-" }
    /"cpu_time":/ { cpu = $2; gsub(/,/, "", cpu) }
    /"heap\/in":/ { heap = $2; gsub(/,/, "", heap) }
    /"instr\/token":/ { instr = $2; gsub(/,/, "", instr) }
    /"tokens\/s":/ { rate = $2; gsub(/,/, "", rate);
                     if (name ~ /_median$/) { sub(/_median$/, "", name); print name, cpu, rate, heap, instr } }
  ' "$1"
}

echo
echo "== summary (medians of $REPS repetitions)"
medians "$out/release.json" >"$out/release.txt"
medians "$out/Og.json" >"$out/Og.txt"
medians "$out/O0.json" >"$out/O0.txt"
printf '%-32s %12s %12s %12s %9s %9s %8s %8s %8s\n' case "release" "-Og" "-O0" "Og slow" "O0 slow" \
  "instr" "instr Og" "heap/in"
join <(sort "$out/release.txt") <(sort "$out/Og.txt") | join - <(sort "$out/O0.txt") |
  awk '{ printf "%-32s %10.2fM/s %10.2fM/s %10.2fM/s %8.2fx %8.2fx %8s %8s %8s\n",
         $1, $3 / 1e6, $7 / 1e6, $11 / 1e6, $3 / $7, $3 / $11,
         $5 == "-" ? "-" : sprintf("%.0f", $5), $9 == "-" ? "-" : sprintf("%.0f", $9),
         $4 == "-" ? "-" : sprintf("%.1f", $4) }'
for build in release Og O0; do
  awk -v build="$build" '
    $1 == "module_items/1000" { t1 = $2 } $1 == "module_items/10000" { t2 = $2 }
    END { printf "scaling (%s): time(10000 items) / (10 x time(1000 items)) = %.3f\n", build, t2 / (10 * t1) }
  ' "$out/$build.txt"
done
fi

# The scaling check on its own, at -Og (the build the macro uses) and optimized: the 1000 and
# 10000 item cases of each build run in turns (their repetitions in random order), ROUNDS times,
# the builds taking turns within a round, with glibc's malloc as it comes (large blocks are
# mapped fresh and handed back on every call, so each call pays for zeroed pages) and keeping
# freed memory (as an allocator that retains its heap, such as the compiler's, does). Processor time, which leaves out the
# time the program waits for a processor on a busy machine (not the caches that other work
# shares); the median of the per-round ratios drifts far less with the load than the figures
# above.
ROUNDS="${ROUNDS:-5}"
scaling_round() {  # scaling_round DIR [env assignment]: prints time(10000) / (10 x time(1000))
  local dir="$1"
  shift
  env "$@" "$dir/expand_bench" --benchmark_filter='module_items/(1000|10000)$' \
    --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true 2>/dev/null |
    awk '/^module_items\/1000_median/ { t1 = $4 } /^module_items\/10000_median/ { t2 = $4 }
         END { printf "%.3f\n", t2 / (10 * t1) }'
}
keep="GLIBC_TUNABLES=glibc.malloc.trim_threshold=4000000000:glibc.malloc.mmap_threshold=4000000000"
og_plain=() og_kept=() opt_plain=() opt_kept=()
for ((r = 0; r < ROUNDS; ++r)); do
  og_plain+=("$(scaling_round build/bench-Og)")
  opt_plain+=("$(scaling_round build/release)")
  og_kept+=("$(scaling_round build/bench-Og "$keep")")
  opt_kept+=("$(scaling_round build/release "$keep")")
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo
echo "== scaling, $ROUNDS rounds: time(10000 items) / (10 x time(1000 items))"
echo "-Og, glibc malloc as it comes:       median $(median "${og_plain[@]}") (rounds: ${og_plain[*]})"
echo "-Og, freed memory kept:              median $(median "${og_kept[@]}") (rounds: ${og_kept[*]})"
echo "optimized, glibc malloc as it comes: median $(median "${opt_plain[@]}") (rounds: ${opt_plain[*]})"
echo "optimized, freed memory kept:        median $(median "${opt_kept[@]}") (rounds: ${opt_kept[*]})"
