#!/bin/sh
# The terminal console back end end to end: tests/programs/term_demo.cc runs in a
# detached tmux session of 80x25; keys are typed with send-keys, the screen is read with
# capture-pane, and the terminal's modes are checked in the pane after each way out.
# Usage: tmux_terminal_test.sh PATH-TO-term_demo. Exit 77 (skipped) when tmux is missing.
DEMO=$1
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: skipped"
  exit 77
fi
if [ ! -x "$DEMO" ]; then
  echo "usage: $0 PATH-TO-term_demo"
  exit 2
fi

# A UTF-8 locale for tmux and the program (C.UTF-8 is built into the C library).
LC_ALL=C.UTF-8
export LC_ALL
# tmux wants a TERM of its own even when detached; the pane gets tmux's default-terminal.
TERM=${TERM:-xterm-256color}
export TERM

WORK=$(mktemp -d)
SOCKET=kxterm$$
T() { tmux -u -L "$SOCKET" -f "$WORK/tmux.conf" "$@"; }
cleanup() {
  T kill-server >/dev/null 2>&1
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

PANE_TERM=tmux-256color
infocmp "$PANE_TERM" >/dev/null 2>&1 || PANE_TERM=screen-256color
cat >"$WORK/tmux.conf" <<EOF
set -g default-terminal "$PANE_TERM"
set -g status off
set -g history-limit 2000
EOF

FAILURES=0
fail() {
  echo "FAIL: $*"
  echo "  screen:"
  T capture-pane -p -t kx | sed 's/^/  | /'
  FAILURES=$((FAILURES + 1))
}
screen() { T capture-pane -p -t kx; }
row() { screen | sed -n "${1}p"; }
keys() { T send-keys -t kx "$@"; }
run() {
  keys -l "$*"
  keys Enter
}

# Waits (up to 10 s) until the screen shows the fixed text $1; false when it never does.
wait_for() {
  i=0
  while [ $i -lt 100 ]; do
    if screen | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}
# Waits (up to 10 s) until tmux's format $1 for the pane gives $2.
wait_display() {
  i=0
  while [ $i -lt 100 ]; do
    [ "$(T display -p -t kx "$1")" = "$2" ] && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}
# Waits (up to 10 s) until the program has written the bytes $1.
wait_output() {
  i=0
  while [ $i -lt 100 ]; do
    grep -qF "$1" "$WORK/output" && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}
expect_screen() {
  wait_for "$1" || fail "$2: the screen never showed '$1'"
}

# The keyboard's modes as the shell sees them: COOKED, or RAW when line editing, echo,
# signal keys or output processing are still off. (The quotes keep the command line
# itself from showing the answer.)
TTY_CHECK='stty -a | tr " ;" "\n\n" | grep -qx -e -icanon -e -echo -e -isig -e -icrnl -e -opost && echo TTY""MODES=RAW || echo TTY""MODES=COOKED'

# Starts the demo from the pane's shell and waits for its first screen. (Through sh -c:
# an interactive shell drops the rest of a command line whose command died of SIGINT.)
start_demo() {
  run "clear; sh -c '$DEMO; echo EXIT=\$?'"
  wait_for "KEYDEMO" || { fail "the demo did not start"; return 1; }
}

# Checks that the pane's shell has its terminal back as it was.
expect_cooked() {
  run "clear; $TTY_CHECK"
  wait_for "TTYMODES=" || { fail "$1: stty did not answer"; return; }
  screen | grep -qF "TTYMODES=COOKED" || fail "$1: the terminal was left in raw mode"
}

# Clears the echo row, types keys, and expects the codes on the echo row.
expect_codes() {
  want=$1
  shift
  keys C
  wait_for "Keys:" || return
  i=0
  while [ $i -lt 30 ] && [ "$(row 6 | sed 's/ *$//')" != "Keys:" ]; do
    sleep 0.1
    i=$((i + 1))
  done
  keys "$@"
  wait_for "Keys: $want" || fail "keys '$*' should give '$want'"
  got=$(row 6 | sed 's/ *$//')
  [ "$got" = "Keys: $want" ] || fail "keys '$*' gave '$got', not 'Keys: $want'"
}

T new-session -d -x 80 -y 25 -s kx "env PS1='$ ' sh" </dev/null || {
  echo "tmux could not start a session"
  exit 1
}
wait_for '$' || fail "the pane's shell did not start"
expect_cooked "before the demo"

# --- A normal run: glyphs, colours, cursor, keys, resize, normal end. -------------------
T pipe-pane -t kx -O "cat >>'$WORK/output'"
start_demo || exit 1

# Every code page 437 code as its glyph, the controls 7, 27, 13, 10 and 0 included.
expect_screen "░┌─┐☺⌂■é•←♪◙ █" "glyphs"
[ "$(row 2 | sed 's/ *$//')" = "░┌─┐☺⌂■é•←♪◙ █     X" ] ||
  fail "row 2 should be the glyphs, a blank for 0, and X in column 20: '$(row 2)'"

# Colours: light red (bright foreground), bright white on blue, blink as bright background.
coloured=$(T capture-pane -p -e -t kx | sed -n 3p)
case "$coloured" in
  *"[91m"*RED*) ;;
  *) fail "RED should be drawn in bright red: $(printf '%s' "$coloured" | od -c | head -3)" ;;
esac
case "$coloured" in
  *"[97m"*"[44m"HILITE*) ;;
  *) fail "HILITE should be bright white on blue" ;;
esac
case "$coloured" in
  *"[101m"*BLINK*) ;;
  *) fail "BLINK should have a bright red background" ;;
esac

# The hardware cursor at the console's cursor (column 10, row 8), visible and then hidden.
[ "$(T display -p -t kx '#{cursor_x},#{cursor_y},#{cursor_flag}')" = "9,7,1" ] ||
  fail "cursor should be visible at column 10, row 8: $(T display -p -t kx '#{cursor_x},#{cursor_y},#{cursor_flag}')"
keys H
wait_display '#{cursor_flag}' 0 || fail "the hidden cursor shape should hide the cursor"
keys I
wait_display '#{cursor_flag}' 1 || fail "the insert shape should show the cursor"
wait_output "$(printf '\033[6 q')" || fail "the insert shape should be a bar (DECSCUSR 6)"
keys O
wait_output "$(printf '\033[2 q')" || fail "the overwrite shape should be a block (DECSCUSR 2)"
keys N

# Keys as DOS codes: tmux's own sequences for the named keys...
expect_codes "0 72 0 80 0 75 0 77 0 71 0 79 0 73 0 81 0 82 0 83" \
  Up Down Left Right Home End PPage NPage IC DC
expect_codes "0 59 0 60 0 63 0 68" F1 F2 F5 F10
expect_codes "27" Escape
expect_codes "27 27" Escape Escape
expect_codes "8 9 13 1 26 3" BSpace Tab Enter C-a C-z C-c
expect_codes "130 156 164 176" -l "é£ñ░"
# ...and other terminals' sequences as raw bytes: xterm Shift-Up, rxvt Home, Linux console
# F1, Backspace as 8, xterm Ctrl-Up (another PC key) and an unknown sequence (ESC [ 9 9 z),
# neither of which may eat the x after them.
expect_codes "0 72 0 71 0 59 8 120" -H 1b 5b 31 3b 32 41 1b 5b 37 7e 1b 5b 5b 41 08 \
  1b 5b 31 3b 35 41 1b 5b 39 39 7a 78
# A sequence cut short by the Esc delay is dropped; the key after it counts.
keys C
sleep 0.2
keys -H 1b 5b 31
sleep 0.3
keys y
wait_for "Keys: 121" || fail "a cut-short sequence should be dropped and y read"
[ "$(row 6 | sed 's/ *$//')" = "Keys: 121" ] || fail "cut-short sequence: '$(row 6)'"

# Too small a window: a request to enlarge it, keys typed meanwhile are not acted on,
# and the screen comes back whole.
keys C
T resize-window -t kx -x 40 -y 10
wait_for "40x10" || fail "a 40x10 window should show the request to enlarge it"
screen | grep -qF "80 columns" || fail "the request should name the size needed"
[ "$(screen | awk '{ if (length($0) > 40) print }' | wc -l)" -eq 0 ] || fail "the request should fit 40 columns"
keys z
sleep 1
T resize-window -t kx -x 80 -y 25
wait_for "KEYDEMO" || fail "the screen should come back at 80x25"
expect_screen "░┌─┐☺⌂■é•←♪◙ █" "glyphs after the resize"
[ "$(row 6 | sed 's/ *$//')" = "Keys:" ] || fail "a key typed while the window was too small was acted on: '$(row 6)'"

# The normal end: the closing text stays above the prompt; typed-ahead keys are dropped;
# the cursor, left as a block, gets the terminal's own shape back.
keys O
wait_output "$(printf '\033[2 q')" || fail "the overwrite shape should be a block again"
: >"$WORK/output"
keys -l "Qzzz"
wait_for "EXIT=0" || fail "Q should end the demo with exit code 0"
expect_screen "Demo over. ☺" "the kept closing text"
expect_screen "────────────────────" "the kept rule line"
expect_screen "last line" "the kept last line"
screen | grep -qF "KEYDEMO" && fail "the demo's screen should be gone after its end"
screen | grep -qF "zzz" && fail "keys typed ahead reached the shell"
wait_output "$(printf '\033[0 q')" || fail "the cursor shape should be reset at the end"
expect_cooked "after the normal end"
T pipe-pane -t kx

# --- Other terminals: a non-UTF-8 locale, 8 colours, monochrome. ------------------------
# Without UTF-8 the glyphs become line-drawing characters (sent as the alternate
# character set) and ASCII look-alikes, one column each.
start_demo_with() {
  run "clear; env $1 sh -c '$DEMO; echo EXIT=\$?'"
  wait_for "KEYDEMO" || { fail "the demo did not start with $1"; return 1; }
}
if start_demo_with LC_ALL=C; then
  glyphs=$(row 2 | sed 's/ *$//')
  printf '%s' "$glyphs" | LC_ALL=C grep -q '[^ -~]' && fail "C locale: row 2 is not plain ASCII: '$glyphs'"
  [ "$(printf '%s' "$glyphs" | LC_ALL=C cut -c20)" = "X" ] || fail "C locale: a glyph is not one column wide: '$glyphs'"
  T capture-pane -p -e -t kx | sed -n 2p | grep -q "$(printf '\016')" ||
    fail "C locale: the frame characters should come from the line-drawing set"
  keys Q
  wait_for "EXIT=0" || fail "C locale: Q should end the demo"
fi
if start_demo_with TERM=xterm; then   # 8 colours: a bright foreground is bold
  case "$(T capture-pane -p -e -t kx | sed -n 3p)" in
    *"[1m"*"[31m"RED* | *"[1;31m"RED*) ;;
    *) fail "8 colours: RED should be bold red" ;;
  esac
  keys Q
  wait_for "EXIT=0" || fail "8 colours: Q should end the demo"
fi
if start_demo_with TERM=xterm-mono; then   # no colours: bold and reverse
  case "$(T capture-pane -p -e -t kx | sed -n 3p)" in
    *"[1m"RED*"[1;7m"HILITE*) ;;
    *) fail "monochrome: RED should be bold and HILITE bold reverse" ;;
  esac
  keys Q
  wait_for "EXIT=0" || fail "monochrome: Q should end the demo"
fi
expect_cooked "after the other terminals"

# --- The I/O-error stop: the terminal is given back before the line is written. ---------
start_demo && {
  keys E
  wait_for "EXIT=5" || fail "E should end the demo through the I/O-error stop"
  expect_screen "Runtime error 5 at Demo_Stop." "the I/O-error line"
  expect_cooked "after the I/O-error stop"
}

# --- The signals that end a process. ----------------------------------------------------
for sig in TERM:143 HUP:129 INT:130; do
  code=${sig#*:}
  sig=${sig%:*}
  start_demo || continue
  pid=$(row 4 | sed -n 's/^PID \([0-9][0-9]*\).*/\1/p')
  if [ -z "$pid" ]; then
    fail "SIG$sig: the demo's pid is not on the screen"
    continue
  fi
  kill -s "$sig" "$pid"
  wait_for "EXIT=$code" || { fail "SIG$sig should end the demo as the signal does"; continue; }
  screen | grep -qF "KEYDEMO" && fail "SIG$sig: the full screen was not left"
  expect_cooked "after SIG$sig"
done

if [ "$FAILURES" -ne 0 ]; then
  echo "$FAILURES check(s) failed"
  exit 1
fi
echo "terminal back end in tmux: all checks passed"
exit 0
