#!/usr/bin/env bash
# LEXIMEND against what a hostile user or a damaged disk brings, in a real terminal
# (tmux), on the real programs:
# - every change (a kill, an edit in place, an added or promoted word, in both modes) is
#   synced before the next key is read: under strace, no write or truncation of a file is
#   left unsynced when the editor reads a key (skipped without a working strace);
# - as the user nobody, with the personal file its own but the dictionary directory
#   root's: Del is refused on the status line, Esc goes back to the main dictionary, the
#   editor ends normally and the file is as it was (skipped when not root);
# - a length byte of 255 and an unsorted-area offset moved by one byte: the entry that
#   reads over its neighbours is refused on the status line and the file stays as it is;
# - a record of length 0 in the unsorted area: the word behind it is listed in section
#   "!", Ins of that word meets the already-exists notice, and after a rebuild the word
#   stands once; kxdict verify names the record.
# Usage: editor_hostile_tmux_test.sh LEXIMEND LEXORDER KXDICT. Exit 77 when tmux is missing.
set -u

LEXIMEND=$(readlink -f "$1")
LEXORDER=$(readlink -f "$2")
KXDICT=$(readlink -f "$3")
command -v tmux >/dev/null 2>&1 || { echo "tmux not found: skipped"; exit 77; }
WORK=$(mktemp -d /tmp/kxedhostXXXXXX)
chmod 755 "$WORK"
SOCK="$WORK/tmux.sock"
export LC_ALL=C.UTF-8
T() { tmux -u -S "$SOCK" "$@"; }
cleanup() {
  T kill-server >/dev/null 2>&1
  rm -rf "$WORK"
}
trap cleanup EXIT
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
status_is() {
  local i got
  for i in $(seq 1 50); do
    got=$(screen | sed -n 1p | sed 's/ *$//')
    [ "$got" = "$1" ] && return 0
    sleep 0.1
  done
  fail "status line: expected [$1], got [$got]"
}

# start DIR [PREFIX...]: LEXIMEND on the dictionary in DIR, in window ed, run through
# PREFIX (strace, setpriv); its exit status is shown as RC=N.
start() {
  local dir=$1
  shift
  T kill-session -t ed >/dev/null 2>&1
  T new-session -d -s ed -x 80 -y 25 \
    "cd '$WORK' && env KELVX='$dir' $* '$LEXIMEND'; echo \"RC=\$?\"; sleep 600"
  wait_for "Current Dictionary Section:" || exit 1
}
ended() { wait_for "RC=$1"; }

printf '%s\n' ABACK ABBEY ACORN BAKER BASIN BATCH CABIN EMU >"$WORK/words.txt"
printf '%s\n' hoot owlet >"$WORK/owl.txt"
fresh() {
  rm -rf "$WORK/dict"
  "$KXDICT" init "$WORK/dict" "$WORK/words.txt" >/dev/null || { echo "kxdict init failed"; exit 1; }
  KELVX="$WORK/dict" "$KXDICT" user add "Night Owl" "$WORK/owl.txt" >/dev/null ||
    { echo "kxdict user add failed"; exit 1; }
}

# --- Every change synced before the next key is read.
if command -v strace >/dev/null 2>&1 && strace -o /dev/null true 2>/dev/null; then
  fresh
  start "$WORK/dict" ASAN_OPTIONS=detect_leaks=0 strace -f -o "$WORK/trace" -e trace=openat,close,read,pwrite64,ftruncate,fsync
  send b
  wait_for "Current Dictionary Section: BAKER to BATCH"
  send Down DC
  wait_for "[empty]"
  send Up Enter BSpace
  send -l S
  send Enter
  wait_for "BAKES"
  send IC
  wait_for "Enter new word to add:"
  send -l quill
  send Enter
  wait_for "QUILL added."
  send Space Home
  wait_for "Night Owl"
  send Enter
  wait_for "Current Dictionary: Personal Dictionary, OWL.NIG"
  send DC
  wait_for "[empty]"
  send Down Enter BSpace
  send -l X
  send Enter
  wait_for "OWLEX"
  send PPage
  wait_for "OWLEX added."
  send Space Escape
  wait_for "Current Dictionary Section: BAKES to BATCH"
  send Escape
  ended 0
  # A write or truncation of a descriptor opened on a file of the dictionary directory is
  # pending until fsync of that descriptor; a key read (from descriptor 0) while one is
  # pending is a change the screen shows before the disk has it.
  unsynced=$(awk -v dir="$WORK/dict/" '
    / openat\(/ && index($0, "\"" dir) && $NF ~ /^[0-9]+$/ { watched[$NF] = 1 }
    / close\(/ { split($2, a, /[()]/); delete watched[a[2]]; delete pending[a[2]] }
    / pwrite64\(|ftruncate\(/ { split($2, a, /[(,]/); if (a[2] in watched) pending[a[2]] = $0 }
    / fsync\(/ { split($2, a, /[()]/); delete pending[a[2]] }
    / read\(0,/ { for (fd in pending) { print pending[fd]; delete pending[fd] } }
  ' "$WORK/trace")
  [ -z "$unsynced" ] || fail "a key was read with a change not yet synced: $unsynced"
  grep -q 'pwrite64([0-9]*, "\\5\\377\\377\\377\\377\\377"' "$WORK/trace" || fail "the trace shows no kill"
  [ "$(KELVX="$WORK/dict" "$KXDICT" export | tr '\n' ' ')" = "ABACK ABBEY ACORN BAKES BATCH CABIN EMU QUILL OWLEX " ] ||
    fail "the session's changes are not in the dictionary: $(KELVX="$WORK/dict" "$KXDICT" export | tr '\n' ' ')"
  [ "$(od -An -c "$WORK/dict/OWL.NIG" | tr -s ' ')" = " 005 O W L E X" ] || fail "OWL.NIG: $(od -An -c "$WORK/dict/OWL.NIG")"
else
  echo "strace cannot trace here: the sync check skipped"
fi

# --- A personal file in a directory its user cannot write.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null 2>&1 && id nobody >/dev/null 2>&1; then
  fresh
  chown nobody "$WORK/dict"/*
  chmod 755 "$WORK/dict"
  cp "$WORK/dict/OWL.NIG" "$WORK/owl.before"
  start "$WORK/dict" setpriv --reuid=nobody --regid=nogroup --clear-groups
  send Home
  wait_for "Night Owl"
  send Enter
  wait_for "Current Dictionary: Personal Dictionary, OWL.NIG"
  send DC
  status_is "Not killed: OWL.NIG cannot be packed, its directory is not writable"
  screen | grep -qF "[empty]" && fail "nobody: the kill was shown as done"
  send Escape
  wait_for "Current Dictionary Section: ABACK to ACORN"
  send Escape
  ended 0
  screen | grep -q "Runtime error" && fail "nobody: the editor stopped with a runtime error"
  cmp -s "$WORK/owl.before" "$WORK/dict/OWL.NIG" || fail "nobody: OWL.NIG changed"
  [ -e "$WORK/dict/\$\$DICTMP.\$\$\$" ] && fail "nobody: a pack temporary was left"
else
  echo "not root (or no setpriv, no user nobody): the unwritable directory check skipped"
fi

# --- Damaged records: a length byte of 255, the unsorted-area offset moved by one byte.
for b in A B C D E F G H I J K L M N O P Q R S T U V W X Y Z; do
  for c in A B C D E F G H; do echo "A$b${c}ING"; done
done >"$WORK/many.txt"
rm -rf "$WORK/dict"
"$KXDICT" init "$WORK/dict" "$WORK/many.txt" >/dev/null || { echo "kxdict init failed"; exit 1; }
KELVX="$WORK/dict" "$KXDICT" add emuq zebra yak >/dev/null || { echo "kxdict add failed"; exit 1; }
cp "$WORK/dict/KX_DIC.DAT" "$WORK/sound.dat"
printf '\377' | dd of="$WORK/dict/KX_DIC.DAT" bs=1 seek=256 conv=notrunc status=none
cp "$WORK/dict/KX_DIC.DAT" "$WORK/damaged.dat"
start "$WORK/dict"
send DC
status_is "Not killed: the entry at the cursor is a damaged record (see kxdict verify)"
send Enter
status_is "Not changed: the entry at the cursor is a damaged record (see kxdict verify)"
send Escape
ended 0
cmp -s "$WORK/damaged.dat" "$WORK/dict/KX_DIC.DAT" || fail "length byte 255: KX_DIC.DAT changed"
KELVX="$WORK/dict" "$KXDICT" verify >"$WORK/verify.out" && fail "verify calls a length byte of 255 sound"

for delta in 1 -1; do
  cp "$WORK/sound.dat" "$WORK/dict/KX_DIC.DAT"
  unsorted=$(od -An -tu4 -j252 -N4 "$WORK/dict/KX_DIC.DAT" | tr -d ' ')
  moved=$((unsorted + delta))
  printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $((moved & 255)) $((moved >> 8 & 255)) $((moved >> 16 & 255)) $((moved >> 24 & 255)))" |
    dd of="$WORK/dict/KX_DIC.DAT" bs=1 seek=252 conv=notrunc status=none
  cp "$WORK/dict/KX_DIC.DAT" "$WORK/damaged.dat"
  start "$WORK/dict"
  send '!'
  wait_for "Current Dictionary Section: Unsorted Words"
  send DC
  status_is "Not killed: the entry at the cursor is a damaged record (see kxdict verify)"
  send Escape
  ended 0
  cmp -s "$WORK/damaged.dat" "$WORK/dict/KX_DIC.DAT" || fail "unsorted offset moved by $delta: KX_DIC.DAT changed"
done

# --- A record of length 0 in the unsorted area.
rm -rf "$WORK/dict"
"$KXDICT" init "$WORK/dict" "$WORK/words.txt" >/dev/null || { echo "kxdict init failed"; exit 1; }
printf '\000\004EMUQ' >>"$WORK/dict/KX_DIC.DAT"
cp "$WORK/dict/KX_DIC.DAT" "$WORK/zero.dat"
KELVX="$WORK/dict" "$KXDICT" verify | grep -q "record of length 0" || fail "verify does not name the record of length 0"
start "$WORK/dict"
send '!'
wait_for "Current Dictionary Section: Unsorted Words"
screen | grep -qF "EMUQ" || fail "length 0: section ! does not list EMUQ"
send IC
wait_for "Enter new word to add:"
send -l emuq
send Enter
wait_for "Word already exists in main"
send Space Escape
ended 0
cmp -s "$WORK/zero.dat" "$WORK/dict/KX_DIC.DAT" || fail "length 0: Ins added EMUQ again"
(cd "$WORK" && KELVX="$WORK/dict" "$LEXORDER" </dev/null >/dev/null) || fail "LexOrder failed"
[ "$(KELVX="$WORK/dict" "$KXDICT" export | grep -c '^EMUQ$')" = 1 ] || fail "length 0: EMUQ is not once in the rebuilt dictionary"

if [ "$FAILS" -ne 0 ]; then
  echo "$FAILS check(s) failed"
  exit 1
fi
echo "LEXIMEND against hostile files and users: all checks passed"
