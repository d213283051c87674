#!/usr/bin/env bash
# Times several commands side by side, round by round, so that a change in the machine's load
# falls on all of them alike, and prints each one's median and same-round ratios.
#
#   bench/interleave.sh [-r ROUNDS] [-w WARMUP] [-c | -t | -i] [-o FILE] [-p A/B ...] \
#       NAME PREPARE COMMAND [NAME PREPARE COMMAND ...]
#
# Each variant is three words: a name (one word), a command run untimed before every run (`:` for
# none) and the timed command, both run by `bash -c` with their output discarded. A round runs
# every variant once, starting one later each round, so that no variant always goes first. WARMUP
# rounds (default 1) are run and dropped, then ROUNDS (default 5) are timed. A command that fails
# stops the script.
#
# Prints, per variant, the median, the fastest and the slowest run and the median over the rounds
# of (its run / the first variant's run in the same round); then, for each -p A/B, the median of
# A's run over B's run in the same round. With -c the figure is processor time (user and system,
# children included) instead of elapsed time: on a machine shared with other work it drifts less,
# but it does not show parallelism. With -t both are printed, elapsed time first, from the same
# runs (the processor times' raw figures go to FILE.cpu). With -i it is the user-space instructions, children included, in
# millions (counted by `perf stat`), which drift by well under 1% where times drift by 30%. The raw
# figures ("round name value" lines) go to FILE with -o.
#
# Needs bash and awk; -i needs perf.
set -euo pipefail

usage="usage: $0 [-r ROUNDS] [-w WARMUP] [-c | -t | -i] [-o FILE] [-p A/B ...] NAME PREPARE COMMAND ..."
rounds=5 warmup=1 out="" cpu=0 both=0 instr=0 pairs=""
while getopts "r:w:ctio:p:" opt; do
  case "$opt" in
    r) rounds="$OPTARG" ;;
    w) warmup="$OPTARG" ;;
    c) cpu=1 ;;
    t) both=1 ;;
    i) instr=1 ;;
    o) out="$OPTARG" ;;
    p) pairs+=" $OPTARG" ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if (($# == 0 || $# % 3 != 0)); then
  echo "$usage" >&2
  exit 2
fi

names=() prepares=() commands=()
while (($#)); do
  names+=("$1") prepares+=("$2") commands+=("$3")
  shift 3
done
count=${#names[@]}
times="$(mktemp)" cpu_times="$(mktemp)" one="$(mktemp)"
trap 'rm -f "$times" "$cpu_times" "$one"' EXIT
TIMEFORMAT='%R %U %S'

for ((round = 1 - warmup; round <= rounds; ++round)); do
  for ((k = 0; k < count; ++k)); do
    v=$(((k + round + warmup) % count))
    bash -c "${prepares[v]}" >/dev/null 2>&1
    if ((instr)); then
      perf stat -x, -e instructions:u -o "$one" bash -c "${commands[v]}" >/dev/null 2>&1
    else
      { time bash -c "${commands[v]}" >/dev/null 2>&1; } 2>"$one"
    fi || {
      echo "error: variant ${names[v]} failed: ${commands[v]}" >&2
      exit 1
    }
    if ((round >= 1)); then
      awk -v r="$round" -v n="${names[v]}" -v cpu="$cpu" -v instr="$instr" '
        instr { split($0, f, ","); if (f[3] ~ /^instructions/) { if (f[1] !~ /^[0-9]/) exit 3; print r, n, f[1] / 1e6 } }
        !instr && NF == 3 { print r, n, cpu ? $2 + $3 : $1 }' "$one" >>"$times" || {
        echo "error: perf counts no instructions here (\"$(grep instructions "$one" | cut -d, -f1 | head -n1)\")" >&2
        exit 1
      }
      awk -v r="$round" -v n="${names[v]}" 'NF == 3 { print r, n, $2 + $3 }' "$one" >>"$cpu_times"
    fi
  done
done
if [[ -n "$out" ]]; then
  cp "$times" "$out"
  ((both)) && cp "$cpu_times" "$out.cpu"
fi

# summary FILE: each variant's median, fastest and slowest run and the same-round ratios.
summary() {
awk -v order="${names[*]}" -v pairs="$pairs" -v rounds="$rounds" -v unit="$( ((instr)) && echo M || echo s)" '
  function median(list, n,    s, i, j, t) {
    for (i = 1; i <= n; ++i) s[i] = list[i]
    for (i = 2; i <= n; ++i)
      for (j = i; j > 1 && s[j - 1] > s[j]; --j) { t = s[j]; s[j] = s[j - 1]; s[j - 1] = t }
    return n % 2 ? s[(n + 1) / 2] : (s[n / 2] + s[n / 2 + 1]) / 2
  }
  function ratio(a, b,    r, q) {
    for (r = 1; r <= rounds; ++r) q[r] = t[a, r] / t[b, r]
    return median(q, rounds)
  }
  { t[$2, $1] = $3 + 0 }
  END {
    n = split(order, names, " ")
    printf "%-24s %9s %9s %9s  %s\n", "variant", "median", "min", "max", "/" names[1] " (same round)"
    for (k = 1; k <= n; ++k) {
      name = names[k]
      for (r = 1; r <= rounds; ++r) v[r] = t[name, r]
      lo = v[1]; hi = v[1]
      for (r = 2; r <= rounds; ++r) { if (v[r] < lo) lo = v[r]; if (v[r] > hi) hi = v[r] }
      printf "%-24s %8.3f%s %8.3f%s %8.3f%s  %.3f\n", name, median(v, rounds), unit, lo, unit, hi, unit,
        ratio(name, names[1])
    }
    m = split(pairs, list, " ")
    for (k = 1; k <= m; ++k) {
      split(list[k], ab, "/")
      printf "ratio %s/%s (same round, median): %.3f\n", ab[1], ab[2], ratio(ab[1], ab[2])
    }
  }' "$1"
}

summary "$times"
if ((both)); then
  echo "processor time (user and system, children included), same runs:"
  summary "$cpu_times"
fi
