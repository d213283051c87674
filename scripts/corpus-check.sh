#!/usr/bin/env bash
# Runs the corpus check on the crate sources of the Debian packages listed in
# scripts/corpus-packages.txt, and on this repository's own tests/ and examples/. A file that does
# not lex or parse is a failure, except among the compile-error fixtures (tests/ui,
# tests/ui_user_errors).
#
#   scripts/corpus-check.sh CORPUS_CHECK_BINARY
#
# Each package (librust-NAME-dev) installs its crate's sources as a directory
# /usr/share/cargo/registry/NAME-VERSION, found here with `dpkg -L`. A package that is not
# installed is a failure, not a skip: the check would otherwise pass on fewer crates than listed.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tool="${1:?usage: corpus-check.sh CORPUS_CHECK_BINARY}"
list="${root}/scripts/corpus-packages.txt"

dirs=()
missing=()
while read -r package; do
  [[ -z "${package}" || "${package}" == \#* ]] && continue
  if ! dpkg -s "${package}" >/dev/null 2>&1; then
    missing+=("${package}")
    continue
  fi
  dir="$(dpkg -L "${package}" | grep -E '^/usr/share/cargo/registry/[^/]+$' | head -n1 || true)"
  if [[ -z "${dir}" || ! -d "${dir}" ]]; then
    echo "error: ${package} installs no crate directory under /usr/share/cargo/registry" >&2
    exit 1
  fi
  dirs+=("${dir}")
done <"${list}"

if ((${#missing[@]})); then
  echo "error: the corpus packages are not installed: ${missing[*]}" >&2
  echo "Run the install step first: scripts/install-prerequisites" >&2
  echo "(or: apt-get install ${missing[*]})" >&2
  exit 1
fi

# The compile-error fixtures under tests/ need not be valid code; everything else must lex and parse.
exec "${tool}" --compile-fail "${root}/tests/ui" --compile-fail "${root}/tests/ui_user_errors" \
  "${dirs[@]}" "${root}/tests" "${root}/examples"
