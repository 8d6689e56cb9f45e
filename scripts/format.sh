#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The C++ sources' layout, as .clang-format at the top of the tree describes it:
#
#   scripts/format.sh            rewrites every tracked .cpp and .h that differs
#   scripts/format.sh --check    names each file clang-format would change and
#                                fails if there is any; changes nothing
#   scripts/format.sh [--check] FILE...   the same for the files named
#
# It takes clang-format 14 (Debian's clang-format-14) by name, or the one in
# CLANG_FORMAT; another version lays some constructs out differently.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

usage() {
  echo "usage: $0 [--check] [FILE...]" >&2
  exit 2
}

check=false
if [ "${1-}" = --check ]; then
  check=true
  shift
fi
case ${1-} in -*) usage ;; esac

tool=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$tool" >/dev/null 2>&1; then
  echo "$tool is not installed (Debian: apt-get install clang-format-14)" >&2
  exit 2
fi
version=$("$tool" --version)
case $version in
  *"version 14."*) ;;
  *) echo "$tool is not clang-format 14: $version" >&2; exit 2 ;;
esac

files=()
if [ $# -gt 0 ]; then
  files=("$@")
else
  while IFS= read -r f; do
    [ -f "$f" ] && [ ! -L "$f" ] && files+=("$f")
  done < <(git ls-files -- '*.cpp' '*.h')
fi
[ ${#files[@]} -gt 0 ] || exit 0

if ! $check; then
  "$tool" -i --style=file -- "${files[@]}"
  exit 0
fi

# One clang-format a file, a few at once; the names of those that would change.
# shellcheck disable=SC2016 # the inner shell expands them
changed=$(printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P "$(nproc 2>/dev/null || echo 2)" sh -c '
  "$0" --style=file -- "$1" | cmp -s -- "$1" - || printf "%s\n" "$1"' "$tool" | sort)
if [ -n "$changed" ]; then
  printf '%s\n' "$changed" | sed 's/^/not formatted: /' >&2
  echo "$(printf '%s\n' "$changed" | wc -l) file(s) differ from .clang-format; scripts/format.sh rewrites them" >&2
  exit 1
fi
