#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Lists the tests CTest skipped in its last run in a build directory, one
# line each with the reason the test gave:
#
#   scripts/skipped.sh BUILD_DIR
#
# The reason is the message after GoogleTest's "Skipped" line, or the first
# line that a test script began with "SKIP" (xterm_test and its like); "no
# reason given" where there is neither.
set -euo pipefail
log="${1:?usage: skipped.sh BUILD_DIR}/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
awk '
  /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); name = $0; reason = ""; next_is_reason = 0; next }
  next_is_reason { if (reason == "") reason = $0; next_is_reason = 0 }
  /: Skipped$/ { next_is_reason = 1 }
  reason == "" && /^(xterm_test: )?SKIP/ { reason = $0 }
  /^Test Pass Reason:/ { pass_reason = 1; next }
  pass_reason { pass_reason = 0; if ($0 ~ /^Skip/) print name ": " (reason == "" ? "no reason given" : reason) }
' "$log"
