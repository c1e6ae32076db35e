#!/usr/bin/env bash
# What stands where the backups go, on the real programs: a FIFO, a directory or a
# socket as KX_IDX.BAK or KX_DAT.BAK stops LexOrder, kxdict merge and kxdict restore
# before they begin, with one line naming it, exit status 1 and nothing changed; a
# symbolic link or a regular file there is replaced, as before.
# Usage: backups_in_the_way_test.sh LEXORDER KXDICT.
set -u
LEXORDER=$(readlink -f "$1")
KXDICT=$(readlink -f "$2")
WORK=$(mktemp -d /tmp/kxbakXXXXXX)
trap 'rm -rf "$WORK"' EXIT
FAILED=0
fail() { echo "FAIL: $*"; FAILED=1; }

D="$WORK/d"
printf 'abbey\nowl\nhoot\n' >"$WORK/words.txt"
printf 'emu\n' >"$WORK/more.txt"
DOS="C:$(printf '%s' "$D" | tr '/a-z' '\\A-Z')\\"
snapshot() { (cd "$D" && for f in $(ls -A | sort); do printf '%s ' "$f"; [ -f "$f" ] && ! [ -L "$f" ] && md5sum <"$f"; echo; done); }
fresh() {  # fresh NAME KIND: a dictionary with backups, and NAME made KIND
  rm -rf "$D"
  "$KXDICT" init "$D" "$WORK/words.txt" >/dev/null || { echo "kxdict init failed"; exit 1; }
  (cd "$WORK" && KELVX="$D" "$LEXORDER" </dev/null >/dev/null 2>&1) || { echo "first rebuild failed"; exit 1; }
  rm -f "$D/$1"
  case $2 in
    fifo) mkfifo "$D/$1"; WHAT="a FIFO" ;;
    directory) mkdir "$D/$1"; WHAT="a directory" ;;
    socket) python3 -c 'import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$D/$1"; WHAT="a socket" ;;
  esac
}
for name in KX_IDX.BAK KX_DAT.BAK; do
  for kind in fifo directory socket; do
    [ "$kind" = socket ] && ! command -v python3 >/dev/null && continue
    for prog in LexOrder merge restore; do
      fresh "$name" "$kind"
      before=$(snapshot)
      LINE="${DOS}${name} is in the way: it is ${WHAT}, not a backup of the dictionary; remove it (nothing was changed)"
      case $prog in
        LexOrder)
          OUT=$(cd "$WORK" && KELVX="$D" timeout 20 "$LEXORDER" </dev/null 2>&1); RC=$?
          OUT=$(printf '%s\n' "$OUT" | tail -n 1)
          WANT=" ■ $LINE" ;;
        merge)
          OUT=$(cd "$WORK" && KELVX="$D" timeout 20 "$KXDICT" merge "$WORK/more.txt" 2>&1 >/dev/null); RC=$?
          WANT="kxdict merge: $LINE" ;;
        restore)
          OUT=$(cd "$WORK" && KELVX="$D" timeout 20 "$KXDICT" restore 2>&1 >/dev/null); RC=$?
          WANT="kxdict restore: $LINE" ;;
      esac
      [ "$RC" -eq 1 ] || fail "$prog with $WHAT as $name: exit $RC [${OUT:0:300}]"
      [ "$OUT" = "$WANT" ] || fail "$prog with $WHAT as $name said [${OUT:0:300}]"
      [ "$(snapshot)" = "$before" ] || fail "$prog with $WHAT as $name changed the directory"
    done
  done
done
# A symbolic link or a regular file where a backup goes is replaced, as before.
for kind in link file; do
  fresh KX_IDX.BAK none
  if [ $kind = link ]; then ln -s "$WORK/elsewhere" "$D/KX_IDX.BAK"; else echo old >"$D/KX_IDX.BAK"; fi
  (cd "$WORK" && KELVX="$D" "$LEXORDER" </dev/null >/dev/null 2>&1) || fail "LexOrder with a $kind as KX_IDX.BAK failed"
  cmp -s "$D/KX_IDX.BAK" "$D/KX_DIC.IDX" || fail "the $kind as KX_IDX.BAK was not replaced by the backup"
done
exit $FAILED
