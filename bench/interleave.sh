#!/usr/bin/env bash
# Times several commands side by side, round by round, so that a change in the machine's load
# falls on all of them alike, and prints each one's median and its same-round ratios to the first.
#
#   bench/interleave.sh [-r ROUNDS] [-w WARMUP] [-c] [-o FILE] NAME PREPARE COMMAND [NAME PREPARE COMMAND ...]
#
# Each variant is three words: a name (one word), a command run untimed before every run (`:` for none) and
# the timed command, both run by `bash -c`. A round runs every variant once, starting one later
# each round, so that no variant always goes first. WARMUP rounds (default 1) are run and dropped,
# then ROUNDS (default 5) are timed. A command that fails stops the script.
#
# Prints, per variant: the median, the fastest and the slowest run, and, for every variant after
# the first, the median over the rounds of (this run / the first variant's run in the same round).
# The raw times ("round name seconds" lines) go to FILE when -o is given. With -c the figure is
# the processor time (user and system, the command's children included) instead of the elapsed
# time: on a machine shared with other work it drifts less, but it does not show parallelism.
#
# Needs bash and awk.
set -euo pipefail

rounds=5
warmup=1
out=""
cpu=0
while getopts "r:w:co:" opt; do
  case "$opt" in
    r) rounds="$OPTARG" ;;
    w) warmup="$OPTARG" ;;
    c) cpu=1 ;;
    o) out="$OPTARG" ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if (($# == 0 || $# % 3 != 0)); then
  echo "usage: $0 [-r ROUNDS] [-w WARMUP] [-c] [-o FILE] NAME PREPARE COMMAND [NAME PREPARE COMMAND ...]" >&2
  exit 2
fi

names=() prepares=() commands=()
while (($#)); do
  names+=("$1") prepares+=("$2") commands+=("$3")
  shift 3
done
count=${#names[@]}
times="$(mktemp)"
one="$(mktemp)"
trap 'rm -f "$times" "$one"' EXIT
TIMEFORMAT='%R %U %S'

for ((round = 1 - warmup; round <= rounds; ++round)); do
  for ((k = 0; k < count; ++k)); do
    v=$(((k + round + warmup) % count))
    bash -c "${prepares[v]}" >/dev/null
    if ! { time bash -c "${commands[v]}" >/dev/null 2>&1; } 2>"$one"; then
      echo "error: variant ${names[v]} failed: ${commands[v]}" >&2
      exit 1
    fi
    ((round >= 1)) && awk -v r="$round" -v n="${names[v]}" -v cpu="$cpu" \
      '{ print r, n, cpu ? $2 + $3 : $1 }' "$one" >>"$times"
  done
done
[[ -n "$out" ]] && cp "$times" "$out"

# Medians per variant, then medians of the same-round ratios to the first variant.
awk -v first="${names[0]}" -v order="${names[*]}" '
  function median(list, n,    sorted, i, j, t) {
    for (i = 1; i <= n; ++i) sorted[i] = list[i]
    for (i = 2; i <= n; ++i)
      for (j = i; j > 1 && sorted[j - 1] > sorted[j]; --j) { t = sorted[j]; sorted[j] = sorted[j - 1]; sorted[j - 1] = t }
    return n % 2 ? sorted[(n + 1) / 2] : (sorted[n / 2] + sorted[n / 2 + 1]) / 2
  }
  { t[$2, $1] = $3 + 0; if ($1 > rounds) rounds = $1 }
  END {
    n = split(order, names, " ")
    printf "%-28s %9s %9s %9s   %s\n", "variant", "median", "min", "max", "same-round ratio to " first " (median)"
    for (k = 1; k <= n; ++k) {
      name = names[k]; lo = ""; hi = ""
      for (r = 1; r <= rounds; ++r) {
        v[r] = t[name, r]; q[r] = t[name, r] / t[first, r]
        if (lo == "" || v[r] < lo) lo = v[r]
        if (hi == "" || v[r] > hi) hi = v[r]
      }
      printf "%-28s %8.3fs %8.3fs %8.3fs", name, median(v, rounds), lo, hi
      if (k > 1) printf "   %.3f", median(q, rounds)
      printf "\n"
    }
  }' "$times"
