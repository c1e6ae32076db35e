#!/usr/bin/env bash
# A shared dictionary directory its users may write but not read (mode 0733, root's,
# its files 0666): as nobody, LexOrder rebuilds it and kxdict adds, kills, merges and
# restores in it, each change made durable though the directory cannot be opened to be
# synced, and every word kept.
# Usage: unreadable_dir_test.sh LEXORDER KXDICT. Exit 77 (skipped) when not root or
# without setpriv.
set -u
LEXORDER=$(readlink -f "$1")
KXDICT=$(readlink -f "$2")
NOBODY="setpriv --reuid=nobody --regid=nogroup --clear-groups"
[ "$(id -u)" = 0 ] || { echo "skipped: not root"; exit 77; }
command -v setpriv >/dev/null || { echo "skipped: no setpriv"; exit 77; }
$NOBODY true 2>/dev/null || { echo "skipped: setpriv cannot become nobody"; exit 77; }

WORK=$(mktemp -d /tmp/kxunreadXXXXXX)
trap 'rm -rf "$WORK"' EXIT
chmod 0755 "$WORK"
FAILED=0
fail() { echo "FAIL: $*"; FAILED=1; }

D="$WORK/shared"
printf 'abbey\nnocturne\nowl\nhoot\n' >"$WORK/words.txt"
"$KXDICT" init "$D" "$WORK/words.txt" >/dev/null || { echo "kxdict init failed"; exit 1; }
printf '\006QUOKKA' >>"$D/KX_DIC.DAT"  # a word in the unsorted area, as an editor leaves it
chmod 0666 "$D"/*
chmod 0733 "$D"
printf 'emu\nwombat\n' >"$WORK/more.txt"
chmod 0644 "$WORK/more.txt"
words() { KELVX="$D" "$KXDICT" export 2>/dev/null | sort; }

# Each step as nobody: its exit status, no runtime error, and the words it leaves.
step() {  # step WHAT EXPECTED-WORDS COMMAND...
  local what=$1 want=$2
  shift 2
  local out rc
  out=$(cd "$WORK" && KELVX="$D" $NOBODY "$@" </dev/null 2>&1)
  rc=$?
  [ "$rc" -eq 0 ] || fail "$what as nobody in a directory of mode 0733: exit $rc [${out:0:300}]"
  case "$out" in *"Runtime error"*) fail "$what: [${out:0:300}]" ;; esac
  [ "$(words | tr '\n' ' ')" = "$want" ] || fail "$what left the words [$(words | tr '\n' ' ')], not [$want]"
}
step "LexOrder" "ABBEY HOOT NOCTURNE OWL QUOKKA " "$LEXORDER"
[ -f "$D/KX_IDX.BAK" ] && [ -f "$D/KX_DAT.BAK" ] || fail "LexOrder made no backups"
[ ! -e "$D/KX_DIC.XCH" ] || fail "LexOrder left its exchange record"
step "kxdict add" "ABBEY HOOT NOCTURNE OWL QUOKKA ZEBU " "$KXDICT" add ZEBU
step "kxdict kill" "ABBEY HOOT NOCTURNE OWL ZEBU " "$KXDICT" kill QUOKKA
step "kxdict merge" "ABBEY EMU HOOT NOCTURNE OWL WOMBAT ZEBU " "$KXDICT" merge "$WORK/more.txt"
step "kxdict restore" "ABBEY HOOT NOCTURNE OWL ZEBU " "$KXDICT" restore
[ ! -e "$D/KX_DIC.XCH" ] || fail "an exchange record was left"
exit $FAILED
