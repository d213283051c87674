#!/usr/bin/env bash
# Runs every libFuzzer target for a long time and prints one line of figures per target.
#
#   scripts/fuzz-long.sh [SECONDS] [TARGET...]     (default: 600 seconds, every target)
#
# Builds the fuzz preset first. Each target starts from a scratch copy of its seed corpus
# core/fuzz/corpus/TARGET (the checked-in seeds stay as they are) and runs for SECONDS; JOBS
# (default 2) targets run at once, so the machine is not taken over. A crash leaves its input in
# the scratch directory, whose path is printed; the script then exits 1. Figures per target:
# executions, executions per second, edge coverage and features at the end, corpus size, peak
# memory.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-600}"
shift || true
jobs="${JOBS:-2}"
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(lexer_fuzz exchange_fuzz entries_fuzz token_tree_fuzz)
fi

cd "${root}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/utf-fuzz-long.XXXXXX")"
echo "fuzzing ${#targets[@]} targets for ${seconds} s each, ${jobs} at once, in ${work}"

run_one() {
  local target="$1" dir="${work}/$1"
  mkdir -p "${dir}/corpus"
  cp -r "${root}/core/fuzz/corpus/${target}/." "${dir}/corpus/"
  (cd "${dir}" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "${root}/build/fuzz/${target}" -max_total_time="${seconds}" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="${dir}/" "${dir}/corpus" >"${dir}/log" 2>&1)
  echo $? >"${dir}/status"
}

running=0
for target in "${targets[@]}"; do
  run_one "${target}" &
  running=$((running + 1))
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

failed=0
printf '%-16s %8s %12s %10s %8s %8s %8s %7s\n' target status executions "exec/s" cov ft corpus rss_mb
for target in "${targets[@]}"; do
  dir="${work}/${target}"
  status="$(cat "${dir}/status" 2>/dev/null || echo '?')"
  stat() { sed -n "s/^stat::$1: *//p" "${dir}/log" | tail -n1; }
  last="$(grep -E '^#[0-9]+' "${dir}/log" | tail -n1)"
  cov="$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"${last}")"
  ft="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"${last}")"
  corpus="$(find "${dir}/corpus" -type f | wc -l)"
  result=ok
  if [[ "${status}" != 0 ]]; then
    result=FAIL
    failed=1
  fi
  printf '%-16s %8s %12s %10s %8s %8s %8s %7s\n' "${target}" "${result}" \
    "$(stat number_of_executed_units)" "$(stat average_exec_per_sec)" "${cov:-?}" "${ft:-?}" \
    "${corpus}" "$(stat peak_rss_mb)"
  if [[ "${result}" == FAIL ]]; then
    grep -E 'fuzz check failed|ERROR|SUMMARY' "${dir}/log" | head -n 5 | sed 's/^/    /'
    ls "${dir}"/crash-* "${dir}"/timeout-* "${dir}"/oom-* 2>/dev/null | sed 's/^/    input: /'
  fi
done
((failed == 0))
