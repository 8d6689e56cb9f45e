#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/spdx.sh on a small git tree: `check` names exactly the files of the
# kinds that lack the identifier, `add` writes it in each file's comment
# syntax after a shebang, keeps modes and leaves other files alone, and a
# second `add` changes nothing.
#
#   tests/spdx_test.sh PATH/TO/spdx.sh
set -euo pipefail

spdx=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cd "$work"
git init -q .
mkdir -p src man .ci
printf 'int main() { return 0; }\n' >src/main.cpp
printf '#pragma once\n' >src/plain.h
printf '// SPDX-License-Identifier: MIT\n// already has one\n#pragma once\n' >src/done.h
printf 'project(x)\n' >CMakeLists.txt
printf 'set(X 1)\n' >src/extra.cmake
printf '#!/usr/bin/env bash\necho hi\n' >run.sh
printf '#!/bin/sh\nexec true\n' >.ci/run
printf '.TH X 1\n.SH NAME\n' >man/x.1
printf "'\\\\\" t\n.TH Y 1\n" >man/y.1
printf '# Title\n' >README.md
printf 'no shebang\n' >notes.txt
printf '#\0!\033[A' >corpus.bin  # binary input data
chmod +x run.sh .ci/run
git add .
printf 'int x;\n' >src/untracked.cpp  # not tracked: not looked at

# check: exactly the tracked files of the kinds, each named.
set +e
out=$("$spdx" check "$work" 2>&1)
status=$?
set -e
[ "$status" -eq 1 ] || fail "check exits $status on a tree that lacks identifiers"
for f in src/main.cpp src/plain.h CMakeLists.txt src/extra.cmake run.sh .ci/run man/x.1 man/y.1; do
  grep -qF ": $f" <<<"$out" || fail "check does not name $f"
done
for f in src/done.h README.md notes.txt corpus.bin src/untracked.cpp; do
  grep -qF ": $f" <<<"$out" && fail "check names $f"
done

cp README.md README.before
"$spdx" add "$work" >/dev/null

expect_lines() {  # file, then its first lines
  local file=$1
  shift
  local want got
  want=$(printf '%s\n' "$@")
  got=$(head -n $# "$file")
  [ "$got" = "$want" ] || fail "$file begins with
$got
instead of
$want"
}
expect_lines src/main.cpp '// SPDX-License-Identifier: MIT' 'int main() { return 0; }'
expect_lines src/plain.h '// SPDX-License-Identifier: MIT' '#pragma once'
expect_lines CMakeLists.txt '# SPDX-License-Identifier: MIT' 'project(x)'
expect_lines src/extra.cmake '# SPDX-License-Identifier: MIT' 'set(X 1)'
expect_lines run.sh '#!/usr/bin/env bash' '# SPDX-License-Identifier: MIT' 'echo hi'
expect_lines .ci/run '#!/bin/sh' '# SPDX-License-Identifier: MIT' 'exec true'
expect_lines man/x.1 '.\" SPDX-License-Identifier: MIT' '.TH X 1'
expect_lines man/y.1 "'\\\" t" '.\" SPDX-License-Identifier: MIT' '.TH Y 1'
expect_lines src/done.h '// SPDX-License-Identifier: MIT' '// already has one' '#pragma once'
[ "$(grep -c SPDX src/done.h)" -eq 1 ] || fail "src/done.h got a second identifier"
cmp -s README.md README.before || fail "README.md was changed"
[ "$(cat notes.txt)" = "no shebang" ] || fail "notes.txt was changed"
printf '#\0!\033[A' | cmp -s - corpus.bin || fail "corpus.bin was changed"
[ "$(cat src/untracked.cpp)" = "int x;" ] || fail "an untracked file was changed"
[ -x run.sh ] && [ -x .ci/run ] || fail "a script lost its executable bit"

"$spdx" check "$work" || fail "check fails after add"

# A second add changes nothing.
git add -u
"$spdx" add "$work" >/dev/null
git diff --quiet || fail "a second add changed $(git diff --name-only | tr '\n' ' ')"

[ "$failures" -eq 0 ] || exit 1
echo "spdx.sh: all checks passed"
