#!/usr/bin/env bash
# A personal dictionary packed by LEXIMEND (in tmux) is the old file or the packed one at
# every moment, when the personal file is a symbolic link the user made and when it is a
# file of two names (a hard link): LEXIMEND is killed (strace, SIGKILL) at each system call
# of the pack in turn, and after the next start of LEXIMEND the file (through its link, and
# under both of its names) holds the bytes before the pack (its killed entry still in
# place) or the packed ones, never a mix, and no
# record of the pack is left (for the file of two names `kxdict user list`, run first,
# completes it). The kill points come from a traced clean session: every call
# that opens, writes, syncs, truncates, renames, removes or closes a file, from the
# creation of "$$DICTMP.$$$" to the reopening of KX_DIC.DAT.
# Usage: personal_pack_kill_tmux_test.sh LEXIMEND KXDICT. Exit 77 (skipped) when tmux or
# strace is missing.
set -u

LEXIMEND=$(readlink -f "$1")
KXDICT=$(readlink -f "$2")
command -v tmux >/dev/null 2>&1 || { echo "tmux not found: skipped"; exit 77; }
strace -f -o /dev/null true >/dev/null 2>&1 || { echo "no strace that can trace here: skipped"; exit 77; }
WORK=$(mktemp -d /tmp/kxpackkillXXXXXX)
SOCK="$WORK/tmux.sock"
export LC_ALL=C.UTF-8 ASAN_OPTIONS=detect_leaks=0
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
screen() { T capture-pane -t ed -p 2>/dev/null; }
# Waits (up to 10 s) for the text; false when the session ended first or it never came.
wait_for() {
  local i
  for i in $(seq 1 100); do
    screen | grep -qF -- "$1" && return 0
    [ -e "$WORK/rc" ] && return 1
    sleep 0.1
  done
  return 1
}
send() { T send-keys -t ed "$@" 2>/dev/null; }
# Waits (up to 10 s) for the session's program to end; its exit code in $WORK/rc.
wait_end() {
  local i
  for i in $(seq 1 100); do
    [ -s "$WORK/rc" ] && return 0
    sleep 0.1
  done
  fail "LEXIMEND did not end: $(screen | tail -n 3)"
  return 1
}

# The record bytes of a word; the personal file before and after the pack of its
# killed entry (XTROT, the first word listed).
rec() { printf "\\$(printf '%03o' "${#1}")%s" "$1"; }
{ rec '*PDF* Night Owl'; for w in XTROT GOLF HOTEL INDIA JULIET KILO LIMA MIKE; do rec "$w"; done; } >"$WORK/before.nig"
# The file as the kill of XTROT (Del) leaves it, in place, before the pack.
{ rec '*PDF* Night Owl'; printf '\005\377\377\377\377\377'; for w in GOLF HOTEL INDIA JULIET KILO LIMA MIKE; do rec "$w"; done; } >"$WORK/killed.nig"
{ rec '*PDF* Night Owl'; for w in GOLF HOTEL INDIA JULIET KILO LIMA MIKE; do rec "$w"; done; } >"$WORK/packed.nig"
printf '%s\n' ABACK ABBEY ACORN BAKER >"$WORK/words.txt"

# A fresh dictionary whose OWL.NIG is, by the way: a link to mine/owl.words, or a second
# name of mine/owl.words (a hard link).
fresh() {
  rm -rf "$WORK/dict" "$WORK/mine" "$WORK/rc"
  "$KXDICT" init "$WORK/dict" "$WORK/words.txt" >/dev/null || { echo "kxdict init failed"; exit 1; }
  KELVX="$WORK/dict" "$KXDICT" user add "Night Owl" >/dev/null || { echo "kxdict user add failed"; exit 1; }
  mkdir "$WORK/mine"
  cp "$WORK/before.nig" "$WORK/mine/owl.words"
  rm -f "$WORK/dict/OWL.NIG"
  if [ "$1" = symlink ]; then
    ln -s "$WORK/mine/owl.words" "$WORK/dict/OWL.NIG"
  else
    ln "$WORK/mine/owl.words" "$WORK/dict/OWL.NIG"
  fi
}

# A session: LEXIMEND (under the command $1) opens Night Owl's dictionary, kills its
# first word and leaves personal mode (the pack), then ends; or ends earlier, killed.
session() {
  rm -f "$WORK/rc"
  T kill-session -t ed >/dev/null 2>&1
  T new-session -d -s ed -x 80 -y 25 \
    "cd '$WORK' && KELVX='$WORK/dict' $1 '$LEXIMEND'; echo \$? >'$WORK/rc'"
  wait_for "Current Dictionary Section:" || { wait_end; return; }
  send Home
  wait_for "Night Owl" || { wait_end; return; }
  send Enter
  wait_for "Personal Dictionary, OWL.NIG" || { wait_end; return; }
  send DC
  wait_for "[empty]" || { wait_end; return; }
  send Escape
  wait_for "Current Dictionary Section:" || { wait_end; return; }
  send Escape
  wait_end
}

# The next start (for a file of two names, first `kxdict user list`, which completes an
# interrupted pack too; then LEXIMEND opened and ended at once) and what it leaves.
check_after() {
  local what=$1 way=$2
  if [ "$way" = hardlink ]; then
    KELVX="$WORK/dict" "$KXDICT" user list >/dev/null 2>"$WORK/user.err" ||
      fail "$what: kxdict user list failed: $(cat "$WORK/user.err")"
    [ -e "$WORK/dict/\$\$DICTMP.XCH" ] && fail "$what: kxdict user list left the record of the pack"
    grep -q 'Interrupted pack completed' "$WORK/user.err" && COMPLETED=$((COMPLETED + 1))
    if [ -s "$WORK/user.err" ] &&
      [ "$(cat "$WORK/user.err")" != "kxdict: Interrupted pack completed: OWL.NIG is the packed personal dictionary" ] &&
      [ "$(cat "$WORK/user.err")" != "kxdict: Interrupted pack undone: OWL.NIG is as before it" ] &&
      [ "$(cat "$WORK/user.err")" != "kxdict: Unfinished pack record removed: the personal dictionary unchanged" ]; then
      fail "$what: kxdict user list said: $(cat "$WORK/user.err")"
    fi
  fi
  rm -f "$WORK/rc"
  T kill-session -t ed >/dev/null 2>&1
  T new-session -d -s ed -x 80 -y 25 \
    "cd '$WORK' && KELVX='$WORK/dict' '$LEXIMEND'; echo \$? >'$WORK/rc'; sleep 30"
  wait_for "Current Dictionary Section:" && send Escape
  wait_end || return
  [ "$(cat "$WORK/rc")" = 0 ] || fail "$what: the next start ended with $(cat "$WORK/rc"): $(screen | grep -v '^$' | head -n 3)"
  if ! cmp -s "$WORK/mine/owl.words" "$WORK/killed.nig" && ! cmp -s "$WORK/mine/owl.words" "$WORK/packed.nig" &&
    ! cmp -s "$WORK/mine/owl.words" "$WORK/before.nig"; then
    fail "$what: the personal file is neither the old one nor the packed one ($(od -c "$WORK/mine/owl.words" | head -n 3 | tr '\n' ' '))"
  fi
  if [ "$way" = symlink ]; then
    [ -L "$WORK/dict/OWL.NIG" ] || fail "$what: OWL.NIG is no longer a link"
  else
    [ "$(stat -c %i "$WORK/dict/OWL.NIG")" = "$(stat -c %i "$WORK/mine/owl.words")" ] ||
      fail "$what: OWL.NIG and mine/owl.words are no longer one file"
  fi
  [ -e "$WORK/dict/\$\$DICTMP.XCH" ] && fail "$what: the record of the pack is left"
  return 0
}

for way in symlink hardlink; do
  # A clean session, traced: the pack packs, and gives the kill points.
  fresh "$way"
  session "strace -f -qq -o '$WORK/trace'"
  [ "$(cat "$WORK/rc" 2>/dev/null)" = 0 ] || fail "$way: the clean session ended with $(cat "$WORK/rc" 2>/dev/null)"
  cmp -s "$WORK/mine/owl.words" "$WORK/packed.nig" || fail "$way: the clean session did not pack the file"
  [ "$way" = hardlink ] && ! cmp -s "$WORK/dict/OWL.NIG" "$WORK/packed.nig" && fail "$way: the other name was not packed"
  [ "$way" = symlink ] && [ ! -L "$WORK/dict/OWL.NIG" ] && fail "$way: OWL.NIG is no longer a link"
  # Each call: its name and how many calls of that name came before it, plus one.
  awk '{
      sub(/^[0-9]+ +/, "");
      n = index($0, "("); if (n < 2) next;
      name = substr($0, 1, n - 1);
      if (name !~ /^[a-z0-9_]+$/) next;
      seen[name]++;
      if (!on && $0 ~ /DICTMP\.\$\$\$/ && $0 ~ /O_CREAT/) on = 1;
      if (on && name ~ /^open/ && $0 ~ /KX_DIC\.DAT/) exit;
      if (on && name ~ /^(openat|write|pwrite64|fsync|fdatasync|ftruncate|rename|renameat|renameat2|unlink|unlinkat|fchmod|fchown|close)$/)
        print name, seen[name];
    }' "$WORK/trace" >"$WORK/points"
  count=$(wc -l <"$WORK/points")
  [ "$count" -gt 5 ] || fail "$way: only $count calls in the pack"
  killed=0
  COMPLETED=0
  while read -r name when; do
    fresh "$way"
    session "strace -f -qq -o /dev/null -e inject=$name:signal=SIGKILL:when=$when"
    [ "$(cat "$WORK/rc" 2>/dev/null)" = 137 ] && killed=$((killed + 1))
    check_after "$way, killed at $name #$when" "$way"
  done <"$WORK/points"
  echo "$way: $count calls of the pack killed in turn ($killed ended by the kill)"
  [ $((killed * 10)) -ge $((count * 8)) ] || fail "$way: only $killed of $count kills met their call"
  if [ "$way" = hardlink ]; then
    echo "$way: $COMPLETED packs stopped part-way completed by kxdict user list"
    [ "$COMPLETED" -gt 0 ] || fail "$way: no kill left a pack for the next start to complete"
  fi
done

[ "$FAILS" -eq 0 ] && { echo "all passed"; exit 0; }
echo "$FAILS failed"
exit 1
