#!/usr/bin/env bash
# The dictionary lock follows the files, on the real programs two at once: dictionaries
# whose pair are symbolic or hard links to another one's are kept out while LEXIMEND (in
# tmux) or a kxdict add holds that one, and the other way round; writers racing on one
# pair through its names lose no word; a directory that its user may write but not read
# (mode 0733) keeps that user out while root's editor holds it, and two users adding
# words at once lose none (as root, with setpriv); a lock the file system refuses
# (injected with strace) stops every writer with one line, nothing changed, and lets a
# reader go on, saying so once.
# Usage: dictlock_links_test.sh LEXIMEND LEXORDER KXDICT. Exit 77 (skipped) without tmux.
set -u
LEXIMEND=$(readlink -f "$1")
LEXORDER=$(readlink -f "$2")
KXDICT=$(readlink -f "$3")
. "$(dirname "$0")/kx_tmux.sh"

in_use() { echo "The dictionary in $(dos_dir "$1") is in use by $2 (process $3); try again when it has ended."; }
# The process holding a flock on the file or directory $1, as /proc/locks tells it.
holder_of() { grep "FLOCK .*:$(stat -L -c %i "$1") " /proc/locks | awk '{print $5}' | head -1; }
# refused LABEL WANT DICT COMMAND...: the command run on DICT (KELVX) exits with 1 (2
# for a kxdict command that only reads, whose 1 means "no") and says exactly WANT, and
# no file of the dictionary A (whose files all of them reach) changes.
refused() {
  local label=$1 want=$2 dict=$3 out rc want_rc=1 a after=""
  shift 3
  for a in "$@"; do
    if [ "$after" = kxdict ]; then
      case $a in export | check | verify | stats | diff | spell | suggest) want_rc=2 ;; esac
      break
    fi
    [ "$a" = "$KXDICT" ] && after=kxdict
  done
  snapshot "$A" >"$WORK/a.before"
  out=$(cd "$WORK" && KELVX="$dict" "$@" 2>&1 </dev/null)
  rc=$?
  [ "$rc" -eq "$want_rc" ] || fail "$label: exit code $rc, expected $want_rc [${out:0:300}]"
  [ "$out" = "$want" ] || fail "$label said: [${out:0:300}], expected [$want]"
  snapshot "$A" >"$WORK/a.after"
  cmp -s "$WORK/a.before" "$WORK/a.after" || fail "$label changed the dictionary it was refused"
}
# The letters of the number $1 (AAA, AAB, ...): words made of letters only.
letters() {
  local n=$1 s="" k
  for k in 1 2 3; do
    s=$(printf "\\$(printf '%03o' $((65 + n % 26)))")$s
    n=$((n / 26))
  done
  printf '%s' "$s"
}
# add_all DICT PREFIX COUNT OUT [RUNNER...]: adds COUNT words one by one with kxdict add
# (run through RUNNER), each tried again while the dictionary is in use; what it said
# goes to OUT and OUT.err.
add_all() {
  local dict=$1 prefix=$2 count=$3 out=$4 i w rc tries
  shift 4
  for i in $(seq 1 "$count"); do
    w="$prefix$(letters "$i")"
    for tries in $(seq 1 500); do
      KELVX="$dict" "$@" "$KXDICT" add "$w" >>"$out" 2>>"$out.err"
      rc=$?
      [ "$rc" -eq 1 ] || break
      sleep 0.0$((RANDOM % 3))
    done
    [ "$rc" -eq 0 ] || echo "$w: exit code $rc after $tries tries" >>"$out.err"
  done
}
# race LABEL PREFIX COUNT DICT1 RUNNER1 DICT2 RUNNER2: two add_all at once of words
# beginning with PREFIX, one on each dictionary (both reach the same pair); then every
# word is in the pair once, each was said to be added, and verify finds the pair sound.
race() {
  local label=$1 prefix=$2 count=$3 d1=$4 r1=$5 d2=$6 r2=$7 dict
  rm -f "$WORK"/race.*
  add_all "$d1" "${prefix}ONE" "$count" "$WORK/race.1" $r1 &
  local p1=$!
  add_all "$d2" "${prefix}TWO" "$count" "$WORK/race.2" $r2 &
  local p2=$!
  wait "$p1" "$p2"
  grep -v "is in use" "$WORK/race.1.err" "$WORK/race.2.err" | grep . &&
    fail "$label: a writer failed otherwise than by the lock"
  [ "$(cat "$WORK/race.1" "$WORK/race.2" | grep -c ': added$')" -eq $((2 * count)) ] ||
    fail "$label: $(cat "$WORK/race.1" "$WORK/race.2" | grep -c ': added$') words said added, expected $((2 * count))"
  for dict in "$d1" "$d2"; do
    KELVX="$dict" "$KXDICT" export --unsorted | grep "^$prefix" | sort >"$WORK/race.words"
    sed -n 's/: added$//p' "$WORK/race.1" "$WORK/race.2" | sort >"$WORK/race.added"
    cmp -s "$WORK/race.words" "$WORK/race.added" ||
      fail "$label: the words said added are not the words in $dict: $(diff "$WORK/race.added" "$WORK/race.words" | grep -c '^[<>]') differ"
    KELVX="$dict" "$KXDICT" verify >"$WORK/race.verify" 2>&1 || fail "$label: verify of $dict: $(tail -2 "$WORK/race.verify")"
  done
}
tracing=0
ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null true 2>/dev/null && tracing=1
traced() { ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null "$@"; }

# A, and S whose pair are symbolic links to A's, and H whose pair are hard links to it.
A="$WORK/a"
S="$WORK/s"
H="$WORK/h"
make_dict "$A"
"$KXDICT" init "$S" >/dev/null && "$KXDICT" init "$H" >/dev/null || { fail "kxdict init"; finish; }
for f in KX_DIC.IDX KX_DIC.DAT; do
  rm "$S/$f" "$H/$f"
  ln -s "../a/$f" "$S/$f"
  ln "$A/$f" "$H/$f"
done
printf 'listword\n' >"$WORK/list"

# --- LEXIMEND open on A: every writer and reader of S and H is refused.
window ed "KELVX='$A' '$LEXIMEND'; echo \$? > rc.ed; sleep 600"
wait_for ed "Current Dictionary Section" || finish
ED=$(child_named "$(pane_pid ed)" LEXIMEND) || { fail "no LEXIMEND process"; finish; }
for d in "$S" "$H"; do
  n=$(basename "$d")
  refused "LexOrder on $n" "$(in_use "$d" LEXIMEND "$ED")" "$d" "$LEXORDER"
  for cmd in "merge $WORK/list" "add NEWWORD" "kill QUOKKA" "export"; do
    refused "kxdict $cmd on $n" "kxdict ${cmd%% *}: $(in_use "$d" LEXIMEND "$ED")" "$d" "$KXDICT" $cmd
  done
done
# The editor goes on: its kill and its added word reach the pair whole.
keys ed IC
wait_for ed "Enter new word to add:"
keys ed -l "quixotic"
keys ed Enter
wait_for ed "QUIXOTIC added."
keys ed Space
keys ed Escape
wait_file "$WORK/rc.ed"
[ "$(cat "$WORK/rc.ed")" = 0 ] || fail "the editor on A ended with $(cat "$WORK/rc.ed")"
KELVX="$A" "$KXDICT" export --unsorted | grep -qx QUIXOTIC || fail "the editor's word is not in A"
KELVX="$A" "$KXDICT" verify >"$WORK/verify" 2>&1 || fail "A after the editor: $(tail -2 "$WORK/verify")"

# --- LEXIMEND open on S (through its links): A and H are refused.
window ed2 "KELVX='$S' '$LEXIMEND'; echo \$? > rc.ed2; sleep 600"
wait_for ed2 "Current Dictionary Section" || finish
ED=$(child_named "$(pane_pid ed2)" LEXIMEND) || { fail "no LEXIMEND process on S"; finish; }
refused "LexOrder on A beside S's editor" "$(in_use "$A" LEXIMEND "$ED")" "$A" "$LEXORDER"
refused "kxdict add on A beside S's editor" "kxdict add: $(in_use "$A" LEXIMEND "$ED")" "$A" "$KXDICT" add NEWWORD
refused "kxdict kill on H beside S's editor" "kxdict kill: $(in_use "$H" LEXIMEND "$ED")" "$H" "$KXDICT" kill QUOKKA
keys ed2 Escape
wait_file "$WORK/rc.ed2"

# --- A kxdict add on H held in its write (strace delays it): LexOrder on S and kxdict
# add on A are refused, naming it; its word then reaches the pair.
if [ "$tracing" = 1 ]; then
  (KELVX="$H" traced -e inject=pwrite64:delay_enter=3000000:when=1 "$KXDICT" add HELDWORD \
    >"$WORK/held.out" 2>&1; echo $? >"$WORK/rc.held") &
  for i in $(seq 1 150); do
    P=$(holder_of "$A/KX_DIC.DAT")
    [ -n "$P" ] && break
    sleep 0.1
  done
  [ -n "$P" ] || fail "the held kxdict add never locked the pair"
  refused "LexOrder on S beside a kxdict add on H" "$(in_use "$S" kxdict "$P")" "$S" "$LEXORDER"
  refused "kxdict add on A beside a kxdict add on H" "kxdict add: $(in_use "$A" kxdict "$P")" "$A" "$KXDICT" add NEWWORD
  wait_file "$WORK/rc.held"
  [ "$(cat "$WORK/rc.held")" = 0 ] || fail "the held kxdict add: $(cat "$WORK/held.out")"
  KELVX="$A" "$KXDICT" export --unsorted | grep -qx HELDWORD || fail "the held kxdict add's word is not in A"
else
  echo "note: strace cannot trace here: the held kxdict add is not tried"
fi

# --- Writers racing through the names of one pair lose nothing.
race "A and H" HARD 40 "$A" "" "$H" ""
race "A and S" SYMBOLIC 40 "$A" "" "$S" ""

# --- A directory that may be written but not read, as root and as nobody.
NOBODY="setpriv --reuid=nobody --regid=nogroup --clear-groups"
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && $NOBODY "$KXDICT" --help >/dev/null 2>&1; then
  chmod 0755 "$WORK"
  R="$WORK/shared"
  make_dict "$R"
  chmod 0666 "$R"/*
  chmod 0733 "$R"
  A="$R"  # what refused compares
  window ed3 "KELVX='$R' '$LEXIMEND'; echo \$? > rc.ed3; sleep 600"
  wait_for ed3 "Current Dictionary Section" || finish
  ED=$(child_named "$(pane_pid ed3)" LEXIMEND) || { fail "no LEXIMEND process on the shared dictionary"; finish; }
  refused "nobody's kxdict add beside root's editor" "kxdict add: $(in_use "$R" LEXIMEND "$ED")" "$R" $NOBODY "$KXDICT" add NEWWORD
  refused "nobody's kxdict export beside root's editor" "kxdict export: $(in_use "$R" LEXIMEND "$ED")" "$R" $NOBODY "$KXDICT" export
  refused "nobody's LexOrder beside root's editor" "$(in_use "$R" LEXIMEND "$ED")" "$R" $NOBODY "$LEXORDER"
  keys ed3 Escape
  wait_file "$WORK/rc.ed3"
  race "root and nobody in a directory of mode 0733" SHARED 40 "$R" "" "$R" "$NOBODY"
  # No object of a dictionary can be locked by nobody in an empty one: init is refused.
  E="$WORK/empty"
  mkdir "$E" && chmod 0733 "$E"
  OUT=$(cd "$WORK" && $NOBODY "$KXDICT" init "$E" 2>&1)
  RC=$?
  [ "$RC" -eq 1 ] || fail "nobody's init in a directory of mode 0733: exit code $RC [${OUT:0:300}]"
  [ "$OUT" = "kxdict init: The dictionary in $(dos_dir "$E") cannot be locked (its directory: permission denied); nothing was changed." ] ||
    fail "nobody's init in a directory of mode 0733 said: [${OUT:0:300}]"
  [ -z "$(ls -A "$E")" ] || fail "a refused init wrote into the directory: $(ls -A "$E")"
  A="$WORK/a"
else
  echo "note: not root or no setpriv: the directory of mode 0733 is not tried"
fi

# --- A lock the file system refuses: writers stop, readers go on.
if [ "$tracing" = 1 ]; then
  KELVX="$A" "$KXDICT" export >"$WORK/words"
  for e in ENOLCK:"no locks available" EBADF:"the file system refuses the lock"; do
    why="cannot be locked (KX_DIC.IDX: ${e#*:})"
    cant="The dictionary in $(dos_dir "$A") $why; nothing was changed."
    refused "LexOrder without locks (${e%%:*})" "$cant" "$A" traced -e inject=flock:error=${e%%:*} "$LEXORDER"
    for cmd in "add NEWWORD" "kill QUOKKA" "merge $WORK/list"; do
      refused "kxdict $cmd without locks (${e%%:*})" "kxdict ${cmd%% *}: $cant" "$A" traced -e inject=flock:error=${e%%:*} "$KXDICT" $cmd
    done
    OUT=$(KELVX="$A" traced -e inject=flock:error=${e%%:*} "$KXDICT" export 2>"$WORK/export.err" >"$WORK/words.unlocked")
    RC=$?
    [ "$RC" -eq 0 ] || fail "kxdict export without locks (${e%%:*}): exit code $RC"
    cmp -s "$WORK/words" "$WORK/words.unlocked" || fail "kxdict export without locks read other words"
    [ "$(cat "$WORK/export.err")" = "kxdict export: The dictionary in $(dos_dir "$A") $why; reading it unlocked." ] ||
      fail "kxdict export without locks said: [$(head -c 300 "$WORK/export.err")]"
  done
  window ed4 "KELVX='$A' ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -e inject=flock:error=ENOLCK '$LEXIMEND'; echo \$? > rc.ed4; sleep 600"
  wait_file "$WORK/rc.ed4"
  [ "$(cat "$WORK/rc.ed4")" = 1 ] || fail "LEXIMEND without locks: exit code $(cat "$WORK/rc.ed4"), expected 1"
  T capture-pane -p -J -t kx:ed4 | grep -qxF "The dictionary in $(dos_dir "$A") cannot be locked (KX_DIC.IDX: no locks available); nothing was changed." ||
    { fail "LEXIMEND without locks: its line"; screen ed4; }
else
  echo "note: strace cannot trace here: refused locks are not tried"
fi

finish
