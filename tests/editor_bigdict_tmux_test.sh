#!/usr/bin/env bash
# LEXIMEND on a real dictionary, in a real terminal (tmux): Debian's word list made into
# a dictionary by kxdict init. Section S listed whole (End shows its last word), Find
# puts the bar on SHEPHERD, F1 opens the help and any key gives the screen back cell for
# cell, the "please wait" text reaches the terminal (its output bytes are recorded), the
# closing banner is written on the cleared normal screen in its colours, and a terminal
# that cannot place the cursor is refused with one line and exit code 1.
# Usage: editor_bigdict_tmux_test.sh LEXIMEND KXDICT. Exit 77 (skipped) when tmux or
# the word list is missing.
set -u

LEXIMEND=$(readlink -f "$1")
KXDICT=$(readlink -f "$2")
WORDS=/usr/share/dict/american-english
command -v tmux >/dev/null 2>&1 || { echo "tmux not found: skipped"; exit 77; }
[ -r "$WORDS" ] || { echo "$WORDS not found (package wamerican): skipped"; exit 77; }

WORK=$(mktemp -d /tmp/kxedbigXXXXXX)
SOCK="$WORK/tmux.sock"
export LC_ALL=C.UTF-8
T() { tmux -u -S "$SOCK" "$@"; }
cleanup() {
  T kill-server >/dev/null 2>&1
  rm -rf "$WORK"
}
trap cleanup EXIT
# A session that outlives the others, so that the server never quits between two of them
# (a new session could meet a server on its way out).
T new-session -d -s keep "sleep 3600" || { echo "tmux cannot start a server"; exit 1; }

FAILS=0
fail() {
  echo "FAIL: $*"
  FAILS=$((FAILS + 1))
}
screen() { T capture-pane -t ed -p; }
line() { screen | sed -n "$1p"; }
wait_for() {
  local i
  for i in $(seq 1 200); do
    if screen | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  fail "timed out waiting for: $1"
  screen
  return 1
}
send() { T send-keys -t ed "$@"; }

"$KXDICT" init "$WORK/dict" "$WORDS" >/dev/null || { echo "kxdict init failed"; exit 1; }
# The last word of section S as the sorter orders it: upper case, bytes, the words whose
# first three characters (padded with A) are capitals; the list keeps them once.
LAST_S=$(tr 'a-z' 'A-Z' <"$WORDS" | LC_ALL=C grep -E '^S([A-Z]|$)([A-Z]|$)' | cut -c1-35 |
  LC_ALL=C sort -u | tail -n 1)

# A terminal without cursor addressing: one line, exit code 1.
T new-session -d -s ed -x 80 -y 25 \
  "cd '$WORK' && clear && TERM=dumb KELVX='$WORK/dict' '$LEXIMEND'; echo \"RC=\$?\"; sleep 600"
wait_for "RC=" || exit 1
[ "$(line 1)" = "The terminal named by TERM cannot place the cursor: the screen cannot be shown." ] &&
  [ "$(line 2)" = "RC=1" ] || fail "TERM=dumb: [$(screen | head -n 3)]"
T kill-session -t ed

# Earlier output on the normal screen, which the closing banner must clear away.
T new-session -d -s ed -x 80 -y 25 \
  "cd '$WORK' && for i in 1 2 3 4 5 6; do echo EARLIER OUTPUT \$i; done; KELVX='$WORK/dict' '$LEXIMEND'; echo \"RC=\$?\"; sleep 600"
T pipe-pane -t ed -o "cat >>'$WORK/out.bytes'"
wait_for "Current Dictionary Section: A" || exit 1

send s
wait_for "Current Dictionary Section: S"
STATUS=$(line 1 | sed 's/ *$//')
[ "$STATUS" = "Current Dictionary Section: S to $LAST_S" ] ||
  fail "section S status: [$STATUS], expected last word $LAST_S"
sleep 0.3
# The loading message reached the terminal before the walk (the status line shows the
# range now, so only the recorded bytes can tell). The terminal is sent only the cells
# that change, so the words the message shares with the previous status line are not in
# the bytes: its own part is.
grep -aqF '"S", please wait...' "$WORK/out.bytes" ||
  fail "the loading message of section S never reached the terminal"

# End: the last word of the section, on the last row of the window.
send End
wait_for "$LAST_S"
line 20 | grep -qF "│  $LAST_S " || fail "End: row 20 is [$(line 20)], expected $LAST_S"

# Ctrl-Home: back to the first word, on the first row; Ctrl-End to the last again.
FIRST_S=$(printf '%s' "$STATUS" | sed 's/^Current Dictionary Section: \(.*\) to .*$/\1/')
send C-Home
wait_for "│  $FIRST_S "
line 13 | grep -qF "│  $FIRST_S " || fail "Ctrl-Home: row 13 is [$(line 13)], expected $FIRST_S"
send C-End
wait_for "│  $LAST_S "
line 20 | grep -qF "│  $LAST_S " || fail "Ctrl-End: row 20 is [$(line 20)]"

# Find: the prompt in the legend area, then the bar on SHEPHERD, on the window's first row.
send /
wait_for "Find word:"
send -l "shepherd"
send Enter
wait_for "ENTER Edit Word"
line 13 | grep -qF "│  SHEPHERD " || fail "find: row 13 is [$(line 13)]"
T capture-pane -t ed -p -e | sed -n 13p | grep -qF 'SHEPHERD' || fail "find: no row 13"

# F1: the help box; any key closes it and the screen is back cell for cell, colours too.
BEFORE=$(T capture-pane -t ed -p -e)
send F1
wait_for "Keys of the main dictionary"
screen | grep -qF "F3 or /" || fail "help: no find key listed"
send Space
for i in $(seq 1 50); do
  [ "$(T capture-pane -t ed -p -e)" = "$BEFORE" ] && break
  sleep 0.1
done
[ "$(T capture-pane -t ed -p -e)" = "$BEFORE" ] || fail "help: the screen did not come back"

# Esc: the closing banner at the top of the cleared screen, rules in blue, text in grey.
send Escape
wait_for "RC=0"
RULE=$(printf '─%.0s' $(seq 1 79))
[ "$(line 1)" = "$RULE" ] || fail "banner row 1: [$(line 1)]"
[ "$(line 2)" = "                      Kelvaxion v1.10a Dictionary Editor" ] || fail "banner row 2: [$(line 2)]"
[ "$(line 4)" = "$RULE" ] || fail "banner row 4: [$(line 4)]"
[ "$(line 5)" = "" ] || fail "banner row 5: [$(line 5)]"
[ "$(line 6)" = "RC=0" ] || fail "banner row 6: [$(line 6)]"
screen | grep -q "EARLIER OUTPUT" && fail "the normal screen was not cleared"
COLOURED=$(T capture-pane -t ed -p -e)
printf '%s\n' "$COLOURED" | sed -n 1p | grep -qE $'\e\\[([0-9;]*;)?34(;[0-9;]*)?m(\e\\[[0-9;]*m)*─' ||
  fail "banner rule not blue: $(printf '%s\n' "$COLOURED" | sed -n 1p | od -c | head -3)"
printf '%s\n' "$COLOURED" | sed -n 2p | grep -qE $'\e\\[([0-9;]*;)?37(;[0-9;]*)?m' ||
  fail "banner title not light grey: $(printf '%s\n' "$COLOURED" | sed -n 2p | od -c | head -3)"

if [ "$FAILS" -ne 0 ]; then
  echo "$FAILS check(s) failed"
  exit 1
fi
echo "LEXIMEND on Debian's word list in tmux: all checks passed"
