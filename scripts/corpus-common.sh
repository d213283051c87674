# Functions shared by the scripts that put real crates through the attribute
# (corpus-compile-sample.sh, corpus-crate-tests.sh). Source it after setting `root` (the
# repository); `build` may name the CMake build tree holding the `annotate` tool (default
# build/dev). `corpus_begin` sets up the scratch directory `work` that the other functions use.

registry=/usr/share/cargo/registry
annotate="${build:-${root}/build/dev}/annotate"
export PATH="${HOME:-/root}/.cargo/bin:${PATH}"

# Makes the scratch directory `work` (named after $1; removed at exit unless $2 is 1), checks
# that the annotate tool is built, builds the proc-macro crate and points RUSTFLAGS at it, and
# writes the Debian Cargo home (corpus_debian_cargo_home).
corpus_begin() {
  work="$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")"
  if (($2)); then
    echo "scratch directory: ${work}"
  else
    # shellcheck disable=SC2064
    trap "rm -rf '${work}'" EXIT
  fi
  corpus_need_annotate
  local lib
  lib="$(corpus_build_macro)"
  # Lints stay warnings, as for any dependency: crates written for older compilers deny lints
  # that newer ones added. `-L` lets rustc find the macro again as a dependency of the annotated
  # library, from the library's tests.
  export RUSTFLAGS="--extern unsafe_target_feature=${lib} -L dependency=${lib%/*} --cap-lints=warn"
  corpus_debian_cargo_home
}

# Fails unless the annotate tool is built.
corpus_need_annotate() {
  if [[ ! -x "${annotate}" ]]; then
    echo "error: ${annotate} not found; build it first: cmake --preset dev && cmake --build --preset dev" >&2
    exit 2
  fi
}

# Builds this repository's proc-macro crate into ${work}/macro-target and prints the library's
# path. The crates get it with `rustc --extern` rather than as a dependency, so their dependency
# graphs stay as they are.
corpus_build_macro() {
  local lib
  lib="$(cd "${root}" && CARGO_TARGET_DIR="${work}/macro-target" \
    cargo build --lib --message-format=json 2>"${work}/macro.log" |
    sed -n 's/.*"name":"unsafe_target_feature".*"filenames":\["\([^"]*\)".*/\1/p' | tail -n1)"
  if [[ -z "${lib}" ]]; then
    echo "error: building the proc-macro crate failed:" >&2
    cat "${work}/macro.log" >&2
    exit 2
  fi
  echo "${lib}"
}

# Writes a Cargo home at ${work}/cargo-home in which crates.io is replaced by Debian's registry
# directory, offline.
corpus_debian_cargo_home() {
  mkdir -p "${work}/cargo-home"
  cat >"${work}/cargo-home/config.toml" <<EOF
[source.crates-io]
replace-with = "debian"
[source.debian]
directory = "${registry}"
[net]
offline = true
EOF
}

# The crate directory of a name: the newest NAME-VERSION of the Debian registry (installed by the
# package librust-NAME-dev), or the name itself when it is a directory.
corpus_crate_dir() {
  if [[ -d "$1" ]]; then
    echo "$1"
    return
  fi
  local name="${1//-/[-_]}"
  local found
  found="$(find "${registry}" -maxdepth 1 -type d -regextype posix-extended \
             -regex "${registry}/${name}-[0-9][^/]*" | sort -V | tail -n1)"
  [[ -n "${found}" ]] && echo "${found}"
}

# Makes the crate copy at $1 a workspace of its own. With a second argument `all`, drops its
# dev-dependencies and its declared test, bench and example targets (which the Debian registry
# may lack); with `targets`, drops only the declared bench and example targets.
corpus_strip_manifest() {
  awk -v what="${2:-all}" '
    /^\[/ {
      dev = ($0 ~ /^\[(dev-dependencies|target\..*\.dev-dependencies)/)
      skip = (what == "all" && (dev || $0 ~ /^\[\[test\]\]/)) || $0 ~ /^\[\[(bench|example)\]\]/
    }
    !skip { print }
  ' "$1/Cargo.toml" >"$1/Cargo.toml.new"
  mv "$1/Cargo.toml.new" "$1/Cargo.toml"
  printf '\n[workspace]\n' >>"$1/Cargo.toml"
}

# Runs the annotate tool (extra options in ANNOTATE_FLAGS) on every .rs file under $1/src, in
# place. Prints "FILES ITEMS"; a file the tool refuses stays as it is and is named on stderr.
corpus_annotate_tree() {
  local files=0 annotated=0 file n
  while IFS= read -r -d '' file; do
    files=$((files + 1))
    # shellcheck disable=SC2086
    if "${annotate}" ${ANNOTATE_FLAGS:-} "${file}" >"${file}.annotated" 2>"${file}.count"; then
      mv "${file}.annotated" "${file}"
      n="$(sed -n 's/.*: annotated \([0-9]*\) of.*/\1/p' "${file}.count")"
      annotated=$((annotated + ${n:-0}))
    else
      echo "  ${file#"$1/"}: not annotated: $(cat "${file}.count")" >&2
      rm -f "${file}.annotated"
    fi
    rm -f "${file}.count"
  done < <(find "$1/src" -name '*.rs' -print0)
  echo "${files} ${annotated}"
}
