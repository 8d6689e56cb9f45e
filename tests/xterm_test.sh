#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The program in real terminal emulators: Debian's stock xterm (no resources
# of any user or server) and xfce4-terminal (a VTE terminal), each on a
# private Xvfb display, with keys typed into it by xdotool.
#
#   tests/xterm_test.sh PROGRAM MODE_PROBE
#
# Each case starts a fresh terminal under one locale, waits until the
# program's first frame has reached it, types two keys and waits for the
# program to end. The second key of each pair does nothing on its own, so the
# program ends with status 0 only if the Alt key before it opened the menu; if
# the Alt key is lost the program keeps running, and the case fails once its
# time is up.
#
# Inside the terminal, just before the program starts and just after it has
# ended, MODE_PROBE asks the terminal how it has each private mode set that
# the program changes (DECRQM); every mode must be reported as it was found.
#
# Exit status 0 when every case passed, 1 when one failed, and 77 (skipped)
# when nothing failed but a tool is missing or a terminal, or Xvfb, could not
# be started at all.
set -uo pipefail

usage="usage: xterm_test.sh PROGRAM MODE_PROBE"
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
program=$(absolute "${1:?$usage}")
probe=$(absolute "${2:?$usage}")
# The private modes the program changes while it runs.
modes="25 1000 1002 1006 2004 1036 1039"

skip=77
skipped=()  # what could not be run, for the summary
missing=()
for tool in Xvfb xterm xdotool xauth mcookie; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if ((${#missing[@]})); then
  echo "xterm_test: SKIP: not found: ${missing[*]}; this test needs the Debian packages" \
    "xvfb xterm xdotool xauth (scripts/test.sh installs them)" >&2
  exit $skip
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/coldcalc-xterm.XXXXXX")
xvfb_pid=
terminal_pid=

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
stop_group() {  # pid: as stop, and the same for the process group it leads, if any
  local pid=$1 tries=20
  [ -n "$pid" ] || return 0
  kill -TERM -- "$pid" "-$pid" 2>/dev/null
  while alive "$pid" && ((tries-- > 0)); do sleep 0.1; done
  kill -KILL -- "$pid" "-$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}
cleanup() {
  stop_group "$terminal_pid"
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
# The VTE terminal gets fresh configuration, cache and runtime folders.
mkdir "$work/home" "$work/app-defaults" "$work/config" "$work/cache" "$work/data" "$work/runtime"
chmod 700 "$work/runtime"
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
  echo "xterm_test: SKIP: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit $skip
fi
DISPLAY=":$(cat "$work/display")"
export DISPLAY
xauth -q -f "$XAUTHORITY" add "$DISPLAY" MIT-MAGIC-COOKIE-1 "$cookie"
accepts() { xdotool getdisplaygeometry >/dev/null 2>&1; }
if ! wait_for 30 accepts; then
  echo "xterm_test: SKIP: Xvfb on $DISPLAY accepts no client:" >&2
  cat "$work/xvfb.log" >&2
  exit $skip
fi

# The program runs inside the terminal through this wrapper, which asks the
# terminal for its modes before and after the program, files the program's
# process id while it runs (and its terminal's name), keeps what it says on
# standard error and files its exit status once it has ended and the modes
# are in. With a fourth argument it then reads the first two bytes of the
# next key in raw mode and files them there, as hexadecimal.
{
  echo '#!/bin/sh'
  echo "modes='$modes'"
  cat <<'EOF'
probe=$1 program=$2 status=$3 after=${4:-}
"$probe" "$status.before" $modes 2>"$status.before.stderr"
echo $? >"$status.before.answered"
tty >"$status.tty"
sh -c 'echo $$ >"$1.pid" && exec "$0" 2>"$1.stderr"' "$program" "$status"
code=$?
"$probe" "$status.after" $modes 2>"$status.after.stderr"
echo $? >"$status.after.answered"
echo $code >"$status.part" && mv "$status.part" "$status"
if [ -n "$after" ]; then
  stty raw -echo
  head -c 2 | od -An -tx1 | tr -d ' \n' >"$after.part" && mv "$after.part" "$after"
fi
EOF
} >"$work/run"
chmod +x "$work/run"

# What a mode report's state means.
state_name() {
  case $1 in
    0) echo "not recognised" ;; 1) echo set ;; 2) echo reset ;;
    3) echo "permanently set" ;; 4) echo "permanently reset" ;; *) echo "\"$1\"" ;;
  esac
}
# compare_modes STATUS: prints what differs between the terminal's modes
# before and after the program; fails when anything does or a report is
# missing.
compare_modes() {
  local status=$1 when problems=() mode before after
  for when in before after; do
    if [ ! -s "$status.$when" ]; then
      problems+=("no mode report $when the program")
    elif [ "$(cat "$status.$when.answered")" != 0 ]; then
      problems+=("the terminal did not answer the mode questions $when the program within the wait")
    fi
  done
  if ((${#problems[@]} == 0)); then
    while read -r mode before && read -r _ after <&3; do
      if [ "$before" = none ]; then
        problems+=("mode $mode: no report before the program")
      elif [ "$before" != "$after" ]; then
        problems+=("mode $mode was $(state_name "$before") before the program and $(state_name "$after") after it")
      fi
    done <"$status.before" 3<"$status.after"
  fi
  ((${#problems[@]} == 0)) && return 0
  local text
  text=$(printf '%s; ' "${problems[@]}")
  echo "${text%; }"
  return 1
}

# look_problem LOG FROM LOOK: what the bytes the program wrote from offset
# FROM of LOG on show against LOOK: "lines" (the line characters of UTF-8
# among them) or "narrow" (one-cell ASCII only: no byte above 127, no DEC
# line-drawing set); nothing when they are as LOOK says.
look_problem() {
  local bytes high
  bytes=$(tail -c "+$(($2 + 1))" "$1" | LC_ALL=C tr -c '\033(0\200-\377' '.')
  high=$(tail -c "+$(($2 + 1))" "$1" | LC_ALL=C tr -d '\000-\177' | wc -c)
  case $3 in
    lines) ((high > 0)) || echo "no line character of UTF-8 in what it drew" ;;
    narrow)
      if ((high > 0)); then
        echo "$high bytes above 127 in what it drew, where one-cell ASCII was due"
      elif [[ $bytes == *$'\033(0'* ]]; then
        echo "the DEC line-drawing set in what it drew, where one-cell ASCII was due"
      fi
      ;;
  esac
}

failures=0
# run_case TERMINAL NAME LANG KEY1 KEY2 [RESOURCE]: TERMINAL is xterm or vte
# (xfce4-terminal). With RESOURCE, xterm starts with that one resource of the
# user's, and after the program has ended Alt+A must still send what that
# resource makes it send, ESC a. xterm gets the options in xterm_options as
# well; with look set (see look_problem), what the program drew after the
# keys (xterm's log) must show that look.
xterm_options=()
look=
run_case() {
  local terminal=$1 name=$2 lang=$3 key1=$4 key2=$5 resource=${6:-}
  local status="$work/$name.status" log="$work/$name.log" window=
  local after_key="$work/$name.after" options=("${xterm_options[@]}") output="$work/$name.terminal"
  if [ -n "$resource" ]; then options+=(-xrm "$resource"); else after_key=; fi
  local environment=(PATH="$PATH" HOME="$work/home" DISPLAY="$DISPLAY" XAUTHORITY="$XAUTHORITY" LANG="$lang")
  local sanitizer
  for sanitizer in ASAN_OPTIONS UBSAN_OPTIONS; do
    if [ -n "${!sanitizer+set}" ]; then environment+=("$sanitizer=${!sanitizer}"); fi
  done
  case $terminal in
    xterm)
      environment+=(XENVIRONMENT="$work/no-resources" XAPPLRESDIR="$work/app-defaults")
      env -i "${environment[@]}" xterm "${options[@]}" -geometry 80x25 -l -lf "$log" \
        -e "$work/run" "$probe" "$program" "$status" $after_key </dev/null >"$output" 2>&1 &
      ;;
    vte)
      # Its own session bus, no accessibility bus, and no hand-over to a
      # terminal server that might be running already. The bus, its daemon
      # and the terminal form a process group of their own, ended whole.
      environment+=(XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data"
        XDG_RUNTIME_DIR="$work/runtime" NO_AT_BRIDGE=1)
      setsid env -i "${environment[@]}" dbus-run-session -- xfce4-terminal --disable-server \
        --geometry 80x25 --hide-menubar --title "coldcalc-$name" --dynamic-title-mode none \
        --execute "$work/run" "$probe" "$program" "$status" </dev/null >"$output" 2>&1 &
      ;;
  esac
  terminal_pid=$!

  # With the wrapper done the terminal closes by itself, and a bus left alone
  # so reaps its daemon.
  ended() { ! alive "$terminal_pid"; }
  local before=0 upto=
  fail() {
    echo "FAIL $name ($terminal, LANG=$lang, $key1 then $key2): $*" >&2
    if ! alive "$terminal_pid" && [ -s "$output" ]; then
      sed "s/^/  $terminal: /" "$output" >&2
      sed 's/^/  Xvfb: /' "$work/xvfb.log" >&2
    fi
    if [ "$before" -gt 0 ] && [ -e "$log" ]; then
      local after=${upto:-$(stat -c %s "$log")}
      echo "  the program wrote $((after - before)) bytes after the keys" >&2
      if ((after > before)); then
        tail -c "+$((before + 1))" "$log" | head -c 400 | LC_ALL=C tr -c '[:print:]' '.' | sed 's/^/  /' >&2
        echo >&2
      fi
    fi
    if [ -s "$status.stderr" ]; then sed 's/^/  stderr: /' "$status.stderr" >&2; fi
    failures=$((failures + 1))
    if [ -e "$status" ]; then wait_for 5 ended; fi
    stop_group "$terminal_pid"
    terminal_pid=
  }

  # A terminal that never showed a window in this run could not be started
  # here: its cases are skipped. Once it has shown one, a missing window is
  # a failure.
  mapped() {
    alive "$terminal_pid" || return 0
    if [ "$terminal" = xterm ]; then
      window=$(xdotool search --onlyvisible --pid "$terminal_pid" 2>/dev/null | head -n 1)
    else
      window=$(xdotool search --onlyvisible --name "^coldcalc-$name\$" 2>/dev/null | head -n 1)
    fi
    [ -n "$window" ]
  }
  wait_for 30 mapped
  if [ -z "$window" ]; then
    local why="ended before its window appeared"
    alive "$terminal_pid" && why="showed no window within 30 s"
    if [ -z "${started[$terminal]:-}" ]; then
      echo "SKIP $name: $terminal $why; it cannot be started here:" >&2
      sed "s/^/  $terminal: /" "$output" >&2
      skipped+=("$name")
      stop_group "$terminal_pid"
      terminal_pid=
    else
      fail "$terminal $why"
    fi
    return
  fi
  started[$terminal]=yes

  # xterm logs what it received; VTE does not, so there the program counts
  # as drawn once it has put the terminal in raw mode and sleeps, waiting.
  drawn() {
    if [ "$terminal" = xterm ]; then
      grep -q 'Wind Chill Index' "$log" 2>/dev/null
      return
    fi
    local pid state
    pid=$(cat "$status.pid" 2>/dev/null) && [ -n "$pid" ] || return 1
    state=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null) && [ "${state:0:1}" = S ] || return 1
    stty -F "$(cat "$status.tty")" -a 2>/dev/null | grep -q -- '-icanon'
  }
  if ! wait_for 30 drawn; then fail "the program drew no window within 30 s"; return; fi
  sleep 0.5  # lets the terminal take in the rest of the first frame
  if [ -e "$status" ]; then fail "the program ended before any key, status $(cat "$status")"; return; fi

  if ! timeout 10 xdotool windowfocus --sync "$window"; then fail "could not focus the $terminal window"; return; fi
  [ -e "$log" ] && before=$(stat -c %s "$log")
  xdotool key "$key1"
  sleep 0.3
  xdotool key "$key2"

  if ! wait_for 15 test -e "$status"; then
    # Tells a lost Alt key from keys that do not reach the program at all.
    local esc="Esc, typed then, did not end it either"
    [ -e "$log" ] && upto=$(stat -c %s "$log")
    xdotool key Escape
    if wait_for 10 test -e "$status"; then esc="Esc, typed then, ended it: the Alt key was not sent as ESC + key"; fi
    fail "the program still ran 15 s after the keys; $esc"
    return
  fi
  if [ "$(cat "$status")" != 0 ]; then fail "the program ended with status $(cat "$status")"; return; fi
  local changed
  if ! changed=$(compare_modes "$status"); then fail "modes not given back: $changed"; return; fi
  if [ -n "$look" ] && [ "$terminal" = xterm ]; then
    local problem
    problem=$(look_problem "$log" "$before" "$look")
    if [ -n "$problem" ]; then fail "$problem"; return; fi
  fi
  if [ -n "$after_key" ]; then
    sleep 0.3  # lets the wrapper put the terminal in raw mode
    xdotool key alt+a
    if ! wait_for 10 test -e "$after_key"; then fail "no key read after the program ended"; return; fi
    if [ "$(cat "$after_key")" != 1b61 ]; then
      fail "after the program, Alt+A sent $(cat "$after_key"), not 1b61 (ESC a): the user's $resource was lost"
      return
    fi
  fi
  wait_for 5 ended
  stop_group "$terminal_pid"
  terminal_pid=
  echo "ok   $name ($terminal, LANG=$lang): $key1 then $key2 ended the program with status 0;" \
    "modes as found: $(tr '\n' ' ' <"$status.before")"
}
declare -A started=()

for lang in C.UTF-8 C; do
  tag=${lang//./_}
  [ "$lang" = C.UTF-8 ] && look=lines
  run_case xterm "help-exit-$tag" "$lang" alt+h x       # Help menu, then Exit
  look=
  run_case xterm "control-close-$tag" "$lang" alt+space c  # control menu, then Close
done
# Where line characters are two cells wide (East Asian ambiguous width as
# wide, which xterm applies under a UTF-8 locale), the program finds so at
# its start and draws in one-cell ASCII: the Help menu drawn after the keys
# shows it. Run with LANG=C in such a terminal, the program writes the DEC
# line-drawing set, which the terminal draws two cells wide too.
xterm_options=(-cjk_width)
look=narrow
run_case xterm wide-lines-help-exit-C_UTF-8 C.UTF-8 alt+h x
printf '#!/bin/sh\nLANG=C exec "%s"\n' "$program" >"$work/program-in-C"
chmod +x "$work/program-in-C"
terminal_program=$program
program="$work/program-in-C"
run_case xterm wide-lines-help-exit-C C.UTF-8 alt+h x
program=$terminal_program
xterm_options=()
look=
# A user's own "meta sends escape" outlives the program.
run_case xterm kept-meta C.UTF-8 alt+h x 'XTerm*metaSendsEscape: true'

vte_missing=()
for tool in xfce4-terminal dbus-run-session; do
  command -v "$tool" >/dev/null 2>&1 || vte_missing+=("$tool")
done
if ((${#vte_missing[@]})); then
  echo "SKIP vte: not found: ${vte_missing[*]}; the VTE cases need the Debian packages" \
    "xfce4-terminal and dbus (scripts/test.sh installs them)" >&2
  skipped+=(vte)
else
  run_case vte vte-help-exit C.UTF-8 alt+h x
  run_case vte vte-control-close C.UTF-8 alt+space c
fi

if ((failures)); then
  echo "xterm_test: $failures case(s) failed" >&2
  exit 1
fi
if ((${#skipped[@]})); then
  echo "xterm_test: skipped: ${skipped[*]}" >&2
  exit $skip
fi
