#!/usr/bin/env bash
# Times dispatched calls against a direct call of the chosen copy and a hand-written cached
# function pointer, interleaved, on kernels of 8 and 4 096 elements (bench/dispatch/src/main.rs).
#
#   bench/dispatch.sh [ROUNDS]        (default 21; builds into target/dispatch-bench)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root/bench/dispatch"
CARGO_TARGET_DIR="$root/target/dispatch-bench" cargo run --quiet --release -- "$@"
