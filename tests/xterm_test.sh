#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Alt keys in a real xterm: runs the program in Debian's stock xterm (no
# resources of any user or server) on a private Xvfb display, types keys into
# it with xdotool and takes the program's exit status as the result.
#
#   tests/xterm_test.sh PROGRAM
#
# Each case starts a fresh xterm under one locale, waits until the program's
# first frame has reached the terminal (xterm's own log of what it received),
# types two keys and waits for the program to end. The second key of each pair
# does nothing on its own, so the program ends with status 0 only if the Alt
# key before it opened the menu; if the Alt key is lost the program keeps
# running, and the case fails once its time is up.
set -uo pipefail

program=${1:?usage: xterm_test.sh PROGRAM}
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")

missing=()
for tool in Xvfb xterm xdotool xauth mcookie; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if ((${#missing[@]})); then
  echo "xterm_test: not found: ${missing[*]}; this test needs the Debian packages" \
    "xvfb xterm xdotool xauth (scripts/test.sh installs them)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/coldcalc-xterm.XXXXXX")
xvfb_pid=
xterm_pid=

alive() {  # pid: running (neither gone nor a zombie waiting to be reaped)
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "${state:0:1}" != Z ]
}
stop() {  # pid: TERM, a short wait, then KILL
  local pid=$1 tries=20
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null
  while alive "$pid" && ((tries-- > 0)); do sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}
cleanup() {
  stop "$xterm_pid"
  stop "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# Every wait below is cut short where it would pass this budget, so the test
# ends and cleans up by itself well within its time limit in CTest.
budget_end=$((SECONDS + 240))

# wait_for SECONDS COMMAND...: polls until COMMAND succeeds; fails after SECONDS.
wait_for() {
  local deadline=$((SECONDS + $1))
  ((deadline <= budget_end)) || deadline=$budget_end
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# An empty resource environment: no resource file of a user, no
# RESOURCE_MANAGER on the fresh server, only the packaged app-defaults.
mkdir "$work/home" "$work/app-defaults"
: >"$work/no-resources"

# The server reads every cookie in its authority file, whatever display it is
# filed under; the client's entry is added once the display number is known.
cookie=$(mcookie)
export XAUTHORITY="$work/Xauthority"
: >"$XAUTHORITY"
xauth -q -f "$XAUTHORITY" add :0 MIT-MAGIC-COOKIE-1 "$cookie"
Xvfb -displayfd 3 -nolisten tcp -noreset -auth "$XAUTHORITY" -screen 0 1024x768x24 \
  3>"$work/display" </dev/null >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display_ready() { grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null; }
if ! wait_for 30 display_ready; then
  echo "xterm_test: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
DISPLAY=":$(cat "$work/display")"
export DISPLAY
xauth -q -f "$XAUTHORITY" add "$DISPLAY" MIT-MAGIC-COOKIE-1 "$cookie"
accepts() { xdotool getdisplaygeometry >/dev/null 2>&1; }
if ! wait_for 30 accepts; then
  echo "xterm_test: Xvfb on $DISPLAY accepts no client:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi

# The program runs inside xterm through this wrapper, which files its exit
# status once it has ended, and keeps what it says on standard error.
# With a third argument it then reads the first two bytes of the next key
# in raw mode and files them there, as hexadecimal.
cat >"$work/run" <<'EOF'
#!/bin/sh
"$1" 2>"$2.stderr"
echo $? >"$2.part" && mv "$2.part" "$2"
if [ -n "${3:-}" ]; then
  stty raw -echo
  head -c 2 | od -An -tx1 | tr -d ' \n' >"$3.part" && mv "$3.part" "$3"
fi
EOF
chmod +x "$work/run"

failures=0
# run_case NAME LANG KEY1 KEY2 [RESOURCE]: with RESOURCE, xterm starts with
# that one resource of the user's, and after the program has ended Alt+A must
# still send what that resource makes it send, ESC a.
run_case() {
  local name=$1 lang=$2 key1=$3 key2=$4 resource=${5:-}
  local status="$work/$name.status" log="$work/$name.log" window=
  local after_key="$work/$name.after" options=()
  if [ -n "$resource" ]; then options=(-xrm "$resource"); else after_key=; fi
  local environment=(PATH="$PATH" HOME="$work/home" DISPLAY="$DISPLAY" XAUTHORITY="$XAUTHORITY"
    XENVIRONMENT="$work/no-resources" XAPPLRESDIR="$work/app-defaults" LANG="$lang")
  local sanitizer
  for sanitizer in ASAN_OPTIONS UBSAN_OPTIONS; do
    if [ -n "${!sanitizer+set}" ]; then environment+=("$sanitizer=${!sanitizer}"); fi
  done
  env -i "${environment[@]}" xterm "${options[@]}" -geometry 80x25 -l -lf "$log" -e "$work/run" "$program" "$status" $after_key \
    </dev/null >"$work/$name.xterm" 2>&1 &
  xterm_pid=$!

  local before=0 upto=
  fail() {
    echo "FAIL $name (LANG=$lang, $key1 then $key2): $*" >&2
    if ! alive "$xterm_pid" && [ -s "$work/$name.xterm" ]; then
      sed 's/^/  xterm: /' "$work/$name.xterm" >&2
      sed 's/^/  Xvfb: /' "$work/xvfb.log" >&2
    fi
    if [ "$before" -gt 0 ]; then
      local after=${upto:-$(stat -c %s "$log")}
      echo "  the program wrote $((after - before)) bytes after the keys" >&2
      if ((after > before)); then
        tail -c "+$((before + 1))" "$log" | head -c 400 | LC_ALL=C tr -c '[:print:]' '.' | sed 's/^/  /' >&2
        echo >&2
      fi
    fi
    if [ -s "$status.stderr" ]; then sed 's/^/  stderr: /' "$status.stderr" >&2; fi
    failures=$((failures + 1))
    stop "$xterm_pid"
    xterm_pid=
  }

  mapped() {
    alive "$xterm_pid" || return 0
    window=$(xdotool search --onlyvisible --pid "$xterm_pid" 2>/dev/null | head -n 1)
    [ -n "$window" ]
  }
  wait_for 30 mapped
  if [ -z "$window" ]; then
    if alive "$xterm_pid"; then fail "no xterm window within 30 s"; else fail "xterm ended before its window appeared"; fi
    return
  fi
  drawn() { grep -q 'Wind Chill Index' "$log" 2>/dev/null; }
  if ! wait_for 30 drawn; then fail "the program drew no window within 30 s"; return; fi
  sleep 0.5  # lets xterm take in the rest of the first frame
  if [ -e "$status" ]; then fail "the program ended before any key, status $(cat "$status")"; return; fi

  if ! timeout 10 xdotool windowfocus --sync "$window"; then fail "could not focus the xterm window"; return; fi
  before=$(stat -c %s "$log")
  xdotool key "$key1"
  sleep 0.3
  xdotool key "$key2"

  if ! wait_for 15 test -e "$status"; then
    # Tells a lost Alt key from keys that do not reach the program at all.
    local esc="Esc, typed then, did not end it either"
    upto=$(stat -c %s "$log")
    xdotool key Escape
    if wait_for 10 test -e "$status"; then esc="Esc, typed then, ended it: the Alt key was not sent as ESC + key"; fi
    fail "the program still ran 15 s after the keys; $esc"
    return
  fi
  if [ "$(cat "$status")" != 0 ]; then fail "the program ended with status $(cat "$status")"; return; fi
  if [ -n "$after_key" ]; then
    sleep 0.3  # lets the wrapper put the terminal in raw mode
    xdotool key alt+a
    if ! wait_for 10 test -e "$after_key"; then fail "no key read after the program ended"; return; fi
    if [ "$(cat "$after_key")" != 1b61 ]; then
      fail "after the program, Alt+A sent $(cat "$after_key"), not 1b61 (ESC a): the user's $resource was lost"
      return
    fi
  fi
  stop "$xterm_pid"
  xterm_pid=
  echo "ok   $name (LANG=$lang): $key1 then $key2 ended the program with status 0"
}

for lang in C.UTF-8 C; do
  tag=${lang//./_}
  run_case "help-exit-$tag" "$lang" alt+h x       # Help menu, then Exit
  run_case "control-close-$tag" "$lang" alt+space c  # control menu, then Close
done
# A user's own "meta sends escape" outlives the program.
run_case "kept-meta" C.UTF-8 alt+h x 'XTerm*metaSendsEscape: true'


if ((failures)); then
  echo "xterm_test: $failures case(s) failed" >&2
  exit 1
fi
