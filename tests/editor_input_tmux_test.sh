#!/usr/bin/env bash
# LEXIMEND on a terminal that sends more than keys, in tmux: mouse reports (tracking left
# on by another program; X10 "ESC [ M" and three bytes, whose "!" would list section !,
# xterm's mode 1005 with a far column, SGR and urxvt reports) are ignored whole; the
# keypad's Enter, sent as a line feed or as "ESC O M", is Enter (in the line editor it
# ends the field, in the list it edits the word at the cursor); Ctrl-C and Ctrl-\ are keys the editor ignores, not signals; Esc in the
# main dictionary ends it with 0.
# Usage: editor_input_tmux_test.sh LEXIMEND KXDICT. Exit 77 (skipped) without tmux.
set -u
LEXIMEND=$(readlink -f "$1")
KXDICT=$(readlink -f "$2")
. "$(dirname "$0")/kx_tmux.sh"

D="$WORK/dict"
printf '%s\n' ABACK ABBEY ACORN BAKER BASIN BATCH CABIN >"$WORK/words.txt"
"$KXDICT" init "$D" "$WORK/words.txt" >/dev/null || { fail "kxdict init"; finish; }
window ed "KELVX='$D' '$LEXIMEND'; echo \$? > rc.ed; sleep 600"
wait_for ed "Current Dictionary Section: ABACK to ACORN" || finish
status() { screen ed | sed -n 1p; }

# Mouse reports, then F1: the help box shows once every byte before it has been read,
# and the list is still section A.
reports=(
  "1b 5b 4d 20 21 21"          # X10: press of button 1 at column 1, row 1
  "1b 5b 4d 23 21 21"          # X10: its release
  "1b 5b 4d 60 21 21"          # X10: the wheel
  "1b 5b 4d 20 c4 80 21"       # mode 1005: column 225 as two UTF-8 bytes
  "1b 5b 3c 30 3b 31 3b 31 4d" # SGR: ESC [ < 0 ; 1 ; 1 M
  "1b 5b 3c 30 3b 31 3b 31 6d" # SGR: its release
  "1b 5b 33 32 3b 31 3b 31 4d" # urxvt: ESC [ 32 ; 1 ; 1 M
)
for r in "${reports[@]}"; do
  # shellcheck disable=SC2086
  T send-keys -t kx:ed -H $r
done
keys ed F1
wait_for ed "this help" || finish
[ "$(status)" = "Current Dictionary Section: ABACK to ACORN" ] ||
  fail "after the mouse reports the status line reads [$(status)]"
keys ed Space
wait_for ed "HOME  Personal Dictionaries" || finish

# Ctrl-C and Ctrl-\: keys, ignored; the editor is still there and in section A.
keys ed C-c
keys ed 'C-\'
keys ed F1
wait_for ed "this help" || finish
[ "$(status)" = "Current Dictionary Section: ABACK to ACORN" ] || fail "after Ctrl-C, Ctrl-\\ the status line reads [$(status)]"
[ ! -e "$WORK/rc.ed" ] || fail "Ctrl-C or Ctrl-\\ ended the editor (exit $(cat "$WORK/rc.ed"))"
keys ed Space
wait_for ed "HOME  Personal Dictionaries" || finish

# The keypad's Enter as a line feed, and in application mode, ends the field: the word
# is added.
for c in "quill|0a" "quokka|1b 4f 4d"; do
  word=${c%%|*}
  keys ed IC
  wait_for ed "Enter new word to add:" || finish
  keys ed -l "$word"
  # shellcheck disable=SC2086
  T send-keys -t kx:ed -H ${c#*|}
  wait_for ed "$(printf '%s' "$word" | tr a-z A-Z) added." || finish
  keys ed Space
  wait_for ed "HOME  Personal Dictionaries" || finish
done
# In the list, the line feed is Enter too: the word at the cursor (ABACK) is edited in
# place, the field cleared (Ctrl-Y) and ABACI typed, and a line feed ends the field.
T send-keys -t kx:ed -H 0a
keys ed C-y
keys ed -l ABACI
T send-keys -t kx:ed -H 0a
wait_for ed "│  ABACI  " || finish

keys ed Escape
wait_file "$WORK/rc.ed"
[ "$(cat "$WORK/rc.ed")" = 0 ] || fail "Esc in the main dictionary: exit $(cat "$WORK/rc.ed"), expected 0"
for w in QUILL QUOKKA ABACI; do
  KELVX="$D" "$KXDICT" check "$w" >/dev/null || fail "$w is not in the dictionary"
done
KELVX="$D" "$KXDICT" check ABACK >/dev/null && fail "ABACK is still in the dictionary"
[ "$(KELVX="$D" "$KXDICT" export --unsorted)" = "$(printf 'QUILL\nQUOKKA')" ] ||
  fail "the unsorted area holds [$(KELVX="$D" "$KXDICT" export --unsorted | tr '\n' ' ')]"
finish
