#!/usr/bin/env bash
# LEXIMEND end to end: the real program in a real terminal (tmux), driven by keys as a
# user types them: start, change section, kill a word, add a word, meet the
# already-exists notice, list section "!", open a user's personal dictionary (Home,
# Enter), promote a word (PgUp), kill one, go back by Esc, leave with Esc. Checks the
# screen text at each step, the closing banner left above the shell prompt, the terminal
# settings given back, and the data file and the packed personal file byte for byte.
# Usage: editor_tmux_test.sh LEXIMEND KXDICT. Exit 77 (skipped) when tmux is missing.
set -u

LEXIMEND=$(readlink -f "$1")
KXDICT=$(readlink -f "$2")
WORK=$(mktemp -d /tmp/kxedtmuxXXXXXX)
SOCK="$WORK/tmux.sock"
export LC_ALL=C.UTF-8
T() { tmux -u -S "$SOCK" "$@"; }
cleanup() {
  T kill-server >/dev/null 2>&1
  rm -rf "$WORK"
}
trap cleanup EXIT

FAILS=0
fail() {
  echo "FAIL: $*"
  FAILS=$((FAILS + 1))
}

# Without a terminal: one line, exit code 1, and no file is opened (an unreadable
# configuration would otherwise be named).
OUT=$(cd "$WORK" && KELVX="$WORK/none" "$LEXIMEND" </dev/null 2>&1)
RC=$?
[ "$RC" -eq 1 ] || fail "without a terminal: exit code $RC, expected 1"
[ "$(printf '%s\n' "$OUT" | wc -l)" -eq 1 ] && printf '%s' "$OUT" | grep -q "needs a terminal" ||
  fail "without a terminal: [$OUT]"

command -v tmux >/dev/null 2>&1 || { echo "tmux not found: skipped"; exit 77; }

screen() { T capture-pane -t ed -p; }
line() { screen | sed -n "$1p"; }

# Waits until the screen holds the text (up to 10 s).
wait_for() {
  local i
  for i in $(seq 1 100); do
    if screen | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  fail "timed out waiting for: $1"
  screen
  return 1
}

expect_line() {
  local got
  got=$(line "$1")
  [ "$got" = "$2" ] || fail "row $1: expected [$2], got [$got]"
}

send() { T send-keys -t ed "$@"; }

# A small dictionary: section A has three words, section B three.
printf '%s\n' ABACK ABBEY ACORN BAKER BASIN BATCH CABIN >"$WORK/words.txt"
"$KXDICT" init "$WORK/dict" "$WORK/words.txt" >/dev/null || { echo "kxdict init failed"; exit 1; }
cp "$WORK/dict/KX_DIC.DAT" "$WORK/before.dat"
# Users: Night Owl and Webmaster have personal dictionaries, Blue Mountaintop has none.
printf '%s\n' hoot owlet abbey >"$WORK/owl.txt"
add_user() { KELVX="$WORK/dict" "$KXDICT" user add "$@" >/dev/null || { echo "kxdict user add failed"; exit 1; }; }
add_user --marker "Night Owl" "$WORK/owl.txt"
add_user "Blue Mountaintop"
add_user "Webmaster" "$WORK/owl.txt"

T new-session -d -s ed -x 80 -y 25 \
  "cd '$WORK' && stty -a >stty.before && KELVX='$WORK/dict' '$LEXIMEND'; echo \"RC=\$?\"; stty -a >stty.after; sleep 600"

# Start: section A.
wait_for "Current Dictionary Section: ABACK to ACORN" || exit 1
expect_line 1 "Current Dictionary Section: ABACK to ACORN"
expect_line 6 "░░░│                  Kelvaxion v1.10a Dictionary Editor                  │░░░░░"
expect_line 13 "░░│  ABACK                           │░░░░┌────────────────────────────────┐░░░░"
expect_line 14 "░░│  ABBEY                           │░░░░│                                │░░░░"
expect_line 15 "░░│  ACORN                           │░░░░│ ENTER Edit Word  INS Add Word  │░░░░"
expect_line 17 "░░│                                  │░░░░│ HOME  Personal Dictionaries    │░░░░"
expect_line 25 " Kelvaxion v1.10a Dictionary Editor                              [ESC] to exit"

# Section B, then kill its second word.
send b
wait_for "Current Dictionary Section: BAKER to BATCH"
send Down
send DC
wait_for "[empty]"
expect_line 13 "░░│  BAKER                           │░░░░┌────────────────────────────────┐░░░░"
expect_line 14 "░░│  [empty]                         │░░░░│                                │░░░░"
expect_line 15 "░░│  BATCH                           │░░░░│ ENTER Edit Word  INS Add Word  │░░░░"

# Add a new word: the added notice in the legend area, dismissed by a key.
send IC
wait_for "Enter new word to add:"
send -l "quill"
send Enter
wait_for "QUILL added."
expect_line 16 "░░│                                  │░░░░│ Press any key.                 │░░░░"
send Space
wait_for "HOME  Personal Dictionaries"

# A word the dictionary has: the already-exists notice.
send IC
wait_for "Enter new word to add:"
send -l "abbey"
send Enter
wait_for "Word already exists in main"
expect_line 16 "░░│                                  │░░░░│   dictionary!  Press any key.  │░░░░"
send Down
wait_for "HOME  Personal Dictionaries"
expect_line 14 "░░│  [empty]                         │░░░░│                                │░░░░"

# Section "!" lists the added word.
send '!'
wait_for "Current Dictionary Section: Unsorted Words"
expect_line 13 "░░│  QUILL                           │░░░░┌────────────────────────────────┐░░░░"
expect_line 14 "░░│                                  │░░░░│                                │░░░░"

# Home: the users with a personal dictionary.
send Home
wait_for "Current Dictionary: Personal User Dictionaries"
wait_for "ENTER Edit user's dictionary"
wait_for "ESC   Back to main dictionary"
expect_line 13 "░░│  Night Owl                       │░░░░┌────────────────────────────────┐░░░░"
expect_line 14 "░░│  Webmaster                       │░░░░│                                │░░░░"
expect_line 15 "░░│                                  │░░░░│ ENTER Edit user's dictionary   │░░░░"

# Enter opens Night Owl's: its marker entry is not listed.
send Enter
wait_for "Current Dictionary: Personal Dictionary, OWL.NIG"
wait_for "PGUP  Add word to main dic"
expect_line 13 "░░│  HOOT                            │░░░░┌────────────────────────────────┐░░░░"
expect_line 14 "░░│  OWLET                           │░░░░│                                │░░░░"
expect_line 15 "░░│  ABBEY                           │░░░░│ ENTER Edit Word  INS Add Word  │░░░░"

# PgUp promotes HOOT into the main dictionary; ABBEY is there already.
send PPage
wait_for "HOOT added."
send Space
wait_for "PGUP  Add word to main dic"
send Down
send Down
send PPage
wait_for "Word already exists in main"
send Space
wait_for "PGUP  Add word to main dic"

# Kill OWLET, then Esc: back to section "!", which now lists HOOT too.
send Up
send DC
wait_for "[empty]"
expect_line 14 "░░│  [empty]                         │░░░░│                                │░░░░"
send Escape
wait_for "Current Dictionary Section: Unsorted Words"
wait_for "HOME  Personal Dictionaries"
expect_line 13 "░░│  QUILL                           │░░░░┌────────────────────────────────┐░░░░"
expect_line 14 "░░│  HOOT                            │░░░░│                                │░░░░"

# Esc: the closing banner stays, the program ends with 0, the terminal is as before.
send Escape
wait_for "RC=0"
RULE=$(printf '─%.0s' $(seq 1 79))
expect_line 1 "$RULE"
expect_line 2 "                      Kelvaxion v1.10a Dictionary Editor"
expect_line 3 "      Kelvaxion Systems - dictionary maintenance"
expect_line 4 "$RULE"
expect_line 5 ""
expect_line 6 "RC=0"
for i in $(seq 1 50); do [ -s "$WORK/stty.after" ] && break; sleep 0.1; done
cmp -s "$WORK/stty.before" "$WORK/stty.after" || fail "terminal settings not restored"

# The data file: BASIN killed in place (length byte kept, 0xFF characters), QUILL and
# HOOT appended at the end, nothing else changed.
OFF=$(grep -obUaP '\x05BASIN' "$WORK/before.dat" | head -n 1 | cut -d: -f1)
{
  head -c "$OFF" "$WORK/before.dat"
  printf '\005\377\377\377\377\377'
  tail -c +"$((OFF + 7))" "$WORK/before.dat"
  printf '\005QUILL\004HOOT'
} >"$WORK/expected.dat"
cmp "$WORK/expected.dat" "$WORK/dict/KX_DIC.DAT" || fail "KX_DIC.DAT differs from the expected bytes"
# The personal file packed: OWLET dropped, the marker kept; no temporary file left.
printf '\017*PDF* Night Owl\004HOOT\005ABBEY' >"$WORK/expected.nig"
cmp "$WORK/expected.nig" "$WORK/dict/OWL.NIG" || fail "OWL.NIG differs from the packed bytes"
[ ! -e "$WORK/\$\$DICTMP.\$\$\$" ] && [ ! -e "$WORK/dict/\$\$DICTMP.\$\$\$" ] || fail "\$\$DICTMP.\$\$\$ left behind"

# A missing index is named on the normal terminal, before the screen is taken over, and
# the editor, which did not start, ends with 1.
T kill-session -t ed
"$KXDICT" init "$WORK/bad" "$WORK/words.txt" >/dev/null || fail "kxdict init of bad"
cp "$WORK/bad/KX_DIC.IDX" "$WORK/bad.idx"
rm "$WORK/bad/KX_DIC.IDX"
DOSDIR="C:$(printf '%s' "$WORK/bad/" | tr / '\\' | tr a-z A-Z)"
T new-session -d -s ed -x 80 -y 25 "cd '$WORK' && KELVX='$WORK/bad' '$LEXIMEND'; echo \"RC=\$?\"; sleep 600"
wait_for "RC=1"
expect_line 1 "Could not locate ${DOSDIR}KX_DIC.IDX!"

# A short index: the I/O-error stop, after the terminal has been given back.
head -c 100 "$WORK/bad.idx" >"$WORK/bad/KX_DIC.IDX"
T kill-session -t ed
T new-session -d -s ed -x 80 -y 25 \
  "cd '$WORK' && stty -a >stty.before2 && KELVX='$WORK/bad' '$LEXIMEND'; echo \"RC=\$?\"; stty -a >stty.after2; sleep 600"
wait_for "RC=100"
screen | grep -qx "Runtime error 100 at Read_Slot." || fail "no I/O-error line"
for i in $(seq 1 50); do [ -s "$WORK/stty.after2" ] && break; sleep 0.1; done
cmp -s "$WORK/stty.before2" "$WORK/stty.after2" || fail "terminal settings not restored after the I/O stop"

if [ "$FAILS" -ne 0 ]; then
  echo "$FAILS check(s) failed"
  exit 1
fi
echo "LEXIMEND session in tmux: all checks passed"
