#!/usr/bin/env bash
# A dictionary in a lower-case directory beside many other files, named in KELVX.CFG by
# its upper-case DOS path: every name the programs open is matched ignoring case, and
# each directory on the way is listed once per run however many names they look up
# (LexOrder, kxdict check and export, and LEXIMEND up to its first screen where tmux is
# there). The runs give the same answers as ever: the rebuild is whole, the words found.
# Usage: names_listing_test.sh LEXORDER KXDICT [LEXIMEND]. Exit 77 (skipped) without strace.
set -u
lexorder=$(readlink -f "$1")
kxdict=$(readlink -f "$2")
leximend=${3:+$(readlink -f "$3")}
command -v strace >/dev/null && strace -f -o /dev/null true 2>/dev/null ||
  { echo "strace cannot trace here: skipped"; exit 77; }
# The leak checker of a sanitized build cannot run under ptrace.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
tmp=$(mktemp -d /tmp/kxnames.XXXXXX)
trap 'tmux -S "$tmp/tmux.sock" kill-server >/dev/null 2>&1; rm -rf "$tmp"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

home=$tmp/home/ann
mkdir -p "$home" "$tmp/run"
printf '%s\n' apple banana cherry quokka zebra >"$tmp/words.txt"
"$kxdict" init "$home/dict" "$tmp/words.txt" >/dev/null || { echo "kxdict init failed"; exit 1; }
(cd "$home" && for i in $(seq 1 2000); do : >"note$i.txt"; done)
# The files that the programs look for by their upper-case names, in lower case.
for f in KX_DIC.IDX KX_DIC.DAT KXUSRDIC.IDX; do
  mv "$home/dict/$f" "$home/dict/$(printf '%s' "$f" | tr A-Z a-z)"
done
grep -aq 'HOME\\ANN\\DICT' "$home/dict/KELVX.CFG" || fail "KELVX.CFG does not hold the upper-case path"
export KELVX=$home/dict

# listings TRACE DIR: how many times the traced run listed DIR to its end.
listings() { grep -c "getdents64([0-9]*<$2>.*= 0$" "$1"; }
# check_once NAME TRACE: every directory above the dictionary's was listed at most once,
# and the one that holds it beside the 2,000 files exactly once.
check_once() {
  local d n
  # (Not /tmp: other programs change it meanwhile, and each change is a fresh listing.)
  for d in "$tmp" "$tmp/home"; do
    n=$(listings "$2" "$d")
    [ "$n" -le 1 ] || fail "$1 listed $d $n times"
  done
  n=$(listings "$2" "$home")
  [ "$n" = 1 ] || fail "$1 listed $home $n times, not once"
}

(cd "$tmp/run" && strace -f -y -e trace=getdents64 -o "$tmp/lexorder.trace" "$lexorder" \
  </dev/null >"$tmp/report.txt" 2>&1) || fail "LexOrder ended with $?"
tr '\r' '\n' <"$tmp/report.txt" | grep -q "5 words processed" || fail "LexOrder did not rebuild the 5 words"
check_once LexOrder "$tmp/lexorder.trace"

strace -f -y -e trace=getdents64 -o "$tmp/check.trace" "$kxdict" check QUOKKA NOTAWORD \
  >"$tmp/check.txt" 2>&1
grep -q "QUOKKA" "$tmp/check.txt" || fail "kxdict check said nothing of QUOKKA"
check_once "kxdict check" "$tmp/check.trace"
strace -f -y -e trace=getdents64 -o "$tmp/export.trace" "$kxdict" export >"$tmp/export.txt" 2>&1
cmp -s <(sort "$tmp/export.txt") <(tr a-z A-Z <"$tmp/words.txt" | sort) ||
  fail "kxdict export after the rebuild: $(tr '\n' ' ' <"$tmp/export.txt")"
check_once "kxdict export" "$tmp/export.trace"

if [ -n "$leximend" ] && command -v tmux >/dev/null; then
  T() { tmux -S "$tmp/tmux.sock" -f /dev/null "$@"; }
  T new-session -d -s kx -x 80 -y 25 \
    "cd '$tmp/run' && TERM=xterm strace -f -y -e trace=getdents64 -o '$tmp/editor.trace' '$leximend'; echo \$? >'$tmp/editor.rc'; sleep 30"
  shown=0
  for i in $(seq 1 150); do
    T capture-pane -p -t kx | grep -q "Current Dictionary Section" && { shown=1; break; }
    sleep 0.1
  done
  [ "$shown" = 1 ] || fail "LEXIMEND never showed its first screen"
  T send-keys -t kx Escape
  for i in $(seq 1 150); do
    [ -s "$tmp/editor.rc" ] && break
    sleep 0.1
  done
  [ "$(cat "$tmp/editor.rc" 2>/dev/null)" = 0 ] || fail "LEXIMEND did not end with 0 after Esc"
  check_once LEXIMEND "$tmp/editor.trace"
fi

[ "$fails" -eq 0 ] && { echo "all passed"; exit 0; }
echo "$fails failed"
exit 1
