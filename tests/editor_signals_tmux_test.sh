#!/usr/bin/env bash
# An edit that LEXIMEND shows as done is in the file, whatever ends the session: in a real
# terminal (tmux), a kill (Del) and an in-place edit (Enter), or an added word whose
# notice still waits for its key, then SIGHUP, SIGTERM or SIGKILL. Each time the data file
# holds every change, byte for byte; the same in personal mode, where the kill and the
# edit go to the personal file and the promoted word to the main dictionary. After
# SIGHUP and SIGTERM the terminal's settings are as before.
# Usage: editor_signals_tmux_test.sh LEXIMEND KXDICT. Exit 77 (skipped) when tmux is missing.
set -u

LEXIMEND=$(readlink -f "$1")
KXDICT=$(readlink -f "$2")
command -v tmux >/dev/null 2>&1 || { echo "tmux not found: skipped"; exit 77; }
WORK=$(mktemp -d /tmp/kxedsigXXXXXX)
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
send() { T send-keys -t ed "$@"; }

printf '%s\n' ABACK ABBEY ACORN BAKER BASIN BATCH CABIN >"$WORK/words.txt"
printf '%s\n' hoot owlet abbey >"$WORK/owl.txt"

# A fresh dictionary in $WORK/dict with Night Owl's personal dictionary.
fresh() {
  rm -rf "$WORK/dict"
  "$KXDICT" init "$WORK/dict" "$WORK/words.txt" >/dev/null || { echo "kxdict init failed"; exit 1; }
  KELVX="$WORK/dict" "$KXDICT" user add "Night Owl" "$WORK/owl.txt" >/dev/null ||
    { echo "kxdict user add failed"; exit 1; }
  cp "$WORK/dict/KX_DIC.DAT" "$WORK/before.dat"
  cp "$WORK/dict/OWL.NIG" "$WORK/before.nig"
}

start() {
  rm -f "$WORK/pid" "$WORK/stty.before" "$WORK/stty.after"
  T kill-session -t ed >/dev/null 2>&1
  T new-session -d -s ed -x 80 -y 25 \
    "cd '$WORK' && stty -a >stty.before && sh -c 'echo \$\$ >pid; exec env KELVX=\"$WORK/dict\" \"$LEXIMEND\"'; echo \"RC=\$?\"; stty -a >stty.after; sleep 600"
  wait_for "Current Dictionary Section: ABACK to ACORN" || exit 1
}

# Sends the signal and waits for the program to end with its status.
stop_with() {
  local sig=$1 code=$2 pid
  pid=$(cat "$WORK/pid")
  kill -s "$sig" "$pid"
  wait_for "RC=$code"
  if [ "$sig" != KILL ]; then
    local i
    for i in $(seq 1 50); do [ -s "$WORK/stty.after" ] && break; sleep 0.1; done
    cmp -s "$WORK/stty.before" "$WORK/stty.after" || fail "$sig: terminal settings not restored"
  fi
}

# The file with the record `from` (at its first place) replaced by `to`, of the same length.
replaced() {
  local file=$1 from=$2 to=$3 off
  off=$(grep -obUaP "$from" "$file" | head -n 1 | cut -d: -f1)
  head -c "$off" "$file"
  printf "$to"
  tail -c +"$((off + $(printf "$to" | wc -c) + 1))" "$file"
}

# Each signal ends two sessions in each mode: one after a kill and an in-place edit (the
# key loop waits for the next key), one while the added notice of a new word waits for
# its key. (An add closes and reopens the data file, which would hide a kill or an edit
# still held in memory, so they are not in one session.)
for sig in HUP:129 TERM:143 KILL:137; do
  name=${sig%%:*}
  code=${sig##*:}

  # Main mode: kill BASIN, edit BAKER into BAKES in place.
  fresh
  start
  send b
  wait_for "Current Dictionary Section: BAKER to BATCH"
  send Down
  send DC
  wait_for "[empty]"
  send Up
  send Enter
  send BSpace
  send -l S
  send Enter
  wait_for "BAKES"
  stop_with "$name" "$code"
  replaced "$WORK/before.dat" '\x05BASIN' '\005\377\377\377\377\377' >"$WORK/step.dat"
  replaced "$WORK/step.dat" '\x05BAKER' '\005BAKES' >"$WORK/expected.dat"
  cmp -s "$WORK/expected.dat" "$WORK/dict/KX_DIC.DAT" || fail "$name, main mode: the kill or the edit is lost"

  # Main mode: add QUILL and leave its notice waiting.
  fresh
  start
  send IC
  wait_for "Enter new word to add:"
  send -l quill
  send Enter
  wait_for "QUILL added."
  stop_with "$name" "$code"
  { cat "$WORK/before.dat"; printf '\005QUILL'; } >"$WORK/expected.dat"
  cmp -s "$WORK/expected.dat" "$WORK/dict/KX_DIC.DAT" || fail "$name, main mode: the added word is lost"

  # Personal mode: kill HOOT, edit OWLET into OWLEX in place.
  fresh
  start
  send Home
  wait_for "Night Owl"
  send Enter
  wait_for "Current Dictionary: Personal Dictionary, OWL.NIG"
  send DC
  wait_for "[empty]"
  send Down
  send Enter
  send BSpace
  send -l X
  send Enter
  wait_for "OWLEX"
  stop_with "$name" "$code"
  replaced "$WORK/before.nig" '\x04HOOT' '\004\377\377\377\377' >"$WORK/step.nig"
  replaced "$WORK/step.nig" '\x05OWLET' '\005OWLEX' >"$WORK/expected.nig"
  cmp -s "$WORK/expected.nig" "$WORK/dict/OWL.NIG" || fail "$name, personal mode: the kill or the edit is lost"
  cmp -s "$WORK/before.dat" "$WORK/dict/KX_DIC.DAT" || fail "$name, personal mode: KX_DIC.DAT changed"

  # Personal mode: promote HOOT (PgUp) and leave its notice waiting.
  fresh
  start
  send Home
  wait_for "Night Owl"
  send Enter
  wait_for "Current Dictionary: Personal Dictionary, OWL.NIG"
  send PPage
  wait_for "HOOT added."
  stop_with "$name" "$code"
  { cat "$WORK/before.dat"; printf '\004HOOT'; } >"$WORK/expected.dat"
  cmp -s "$WORK/expected.dat" "$WORK/dict/KX_DIC.DAT" || fail "$name, personal mode: the promoted word is lost"
done

if [ "$FAILS" -ne 0 ]; then
  echo "$FAILS check(s) failed"
  exit 1
fi
echo "LEXIMEND edits survive SIGHUP, SIGTERM and SIGKILL: all checks passed"
