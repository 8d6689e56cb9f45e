#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Licence identifiers at the top of every source, script and build file:
#
#   scripts/spdx.sh check [DIR]   names each file that lacks one, fails if any
#   scripts/spdx.sh add [DIR]     writes the missing ones (again: no change)
#
# DIR is the tree to look at, the project's root by default. The files are the
# tracked ones (every file below DIR when it is not a git work tree): C++
# sources and headers, CMakeLists.txt and *.cmake, shell scripts (*.sh or a
# shebang line) and manual pages. The identifier goes on the first line, in
# the file's own comment syntax, or on the second after a shebang or a
# troff preprocessor line.
set -euo pipefail

identifier="SPDX-License-Identifier: MIT"
# How far from the top the check looks for it.
top_lines=5

usage() {
  echo "usage: $0 check|add [DIR]" >&2
  exit 2
}

[ $# -ge 1 ] && [ $# -le 2 ] || usage
mode=$1
case $mode in check | add) ;; *) usage ;; esac
dir=${2:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$dir"

# Every candidate file, one a line, relative to DIR.
candidates() {
  if [ "$(git rev-parse --is-inside-work-tree 2>/dev/null)" = true ]; then
    git ls-files
  else
    find . -path ./.git -prune -o -path './build*' -prune -o -type f -print | sed 's|^\./||'
  fi
}

# The comment that carries the identifier in FILE, or nothing when FILE is
# none of the kinds above.
comment_for() {
  local file=$1 name
  name=$(basename "$file")
  case $name in
    *.cpp | *.cc | *.cxx | *.h | *.hpp) echo "// $identifier" ;;
    CMakeLists.txt | *.cmake | *.sh) echo "# $identifier" ;;
    *.[1-8]) echo ".\\\" $identifier" ;;
    *)
      if head -c 2 -- "$file" | LC_ALL=C grep -q '^#!'; then
        echo "# $identifier"
      fi
      ;;
  esac
}

has_identifier() {
  head -n "$top_lines" "$1" | grep -qF "$identifier"
}

# A first line that must stay first: a shebang, or a manual page's
# preprocessor line ('\" t).
keeps_first_line() {
  local first
  first=$(head -n 1 "$1")
  [[ $first == '#!'* || $first == "'\\\""* ]]
}

add_to() {  # file, comment
  local file=$1 comment=$2 tmp
  tmp=$(mktemp)
  if keeps_first_line "$file"; then
    { sed -n 1p "$file"; echo "$comment"; sed 1d "$file"; } >"$tmp"
  else
    { echo "$comment"; cat "$file"; } >"$tmp"
  fi
  # Written through, so that the file keeps its mode.
  cat "$tmp" >"$file"
  rm -f "$tmp"
}

missing=0
while IFS= read -r file; do
  [ -f "$file" ] && [ ! -L "$file" ] || continue
  comment=$(comment_for "$file")
  [ -n "$comment" ] || continue
  has_identifier "$file" && continue
  if [ "$mode" = add ]; then
    add_to "$file" "$comment"
    echo "added: $file"
  else
    echo "no \"$identifier\" in the first $top_lines lines: $file" >&2
    missing=$((missing + 1))
  fi
done < <(candidates)

if [ "$missing" -gt 0 ]; then
  echo "$missing file(s) without a licence identifier; scripts/spdx.sh add writes them" >&2
  exit 1
fi
