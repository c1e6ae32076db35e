#!/usr/bin/env bash
# kxdict and the limits of the format, on the real program: stats shows each limit beside
# its use (the mark at 90%, not at 89%), --json parsed by python3, --chart as wide as
# COLUMNS; init, merge and add name every limit a word list breaks; add's advice is never
# refused by merge; verify's mend lines name a command that mends the problem (run, then
# verify is sound).
# Usage: kxdict_limits_test.sh kxdict
set -u
kxdict=$(readlink -f "$1")
command -v python3 >/dev/null || { echo "SKIP: python3 is missing"; exit 77; }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kxlimits.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
unset KELVX COLUMNS
FAILS=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
cd "$tmp"
# words PREFIX N: N distinct words PREFIX + three letters, one a line.
words() { python3 -c "
import sys
p, n = sys.argv[1], int(sys.argv[2])
print('\n'.join(p + ''.join(chr(65 + (i // 26 ** k) % 26) for k in range(3)) for i in range(n)))" "$1" "$2"; }
kx() { OUT=$("$kxdict" "$@" 2>"$tmp/err" </dev/null); RC=$?; ERR=$(cat "$tmp/err"); }
has() { case "$1" in *"$2"*) return 0 ;; esac; return 1; }

# --- init, merge, add: every limit, and advice that works
{ words AUF 3500; words ABC 3200; words "O'" 1600; } >de.txt
kx init de "$tmp/de.txt"
[ "$RC" = 1 ] || fail "init of a list beyond the limits: status $RC"
for s in "2 limits broken" "1600 words do not begin with three capital letters" "2 buckets would hold" "ABC 3200, AUF 3500"; do
  has "$ERR" "$s" || fail "init does not say '$s': $ERR"
done
{ for p in AAA AAB AAC AAD AAE AAF AAG AAH AAI AAJ AAK AAL; do words $p 3001; done; } >many.txt
kx init many "$tmp/many.txt"
has "$ERR" "12 buckets would hold" && has "$ERR" "AAA 3001" && has "$ERR" "and 2 more" ||
  fail "init names the first buckets and the number of the others: $ERR"

kx init d "$tmp/de.txt"  # refused; a small dictionary instead
printf 'APPLE\nBANANA\n' >small.txt
kx init d "$tmp/small.txt"; [ "$RC" = 0 ] || fail "init of a small list: $ERR"
export KELVX=$tmp/d
kx add --file "$tmp/de.txt"
[ "$RC" = 1 ] && has "$ERR" "refuses them too" && has "$ERR" "ABC 3200, AUF 3500" && ! has "$ERR" "'kxdict merge' adds" ||
  fail "add of words the format cannot hold: $ERR"
kx merge "$tmp/de.txt"
[ "$RC" = 1 ] && has "$ERR" "2 limits broken" && has "$ERR" "ABC 3200, AUF 3500" || fail "merge of the same words: $ERR"
words QQQ 2000 >q.txt
kx add --file "$tmp/q.txt"
[ "$RC" = 1 ] && has "$ERR" "'kxdict merge' adds such a list" || fail "add of a long list: $ERR"
kx merge "$tmp/q.txt"   # the advice, taken
[ "$RC" = 0 ] || fail "merge refuses what add sent it to: $ERR"

# --- stats: the mark at 90% and not at 89%
mark_of() { printf '%s\n' "$OUT" | grep -E "^  $1 " | head -1; }
words "O'" 1349 >u1349.txt
{ words "O'" 1349; echo "O'ZZZZ"; } >u1350.txt
for n in 1349 1350; do
  rm -rf "u$n"; kx init "u$n" "$tmp/u$n.txt"
  KELVX=$tmp/u$n kx stats
  line=$(mark_of "unsorted area")
  has "$line" "$n of 1500" || fail "stats: the unsorted area as '$n of 1500': $line"
  if [ $n = 1350 ]; then has "$line" "90% !" || fail "no mark at 90%: $line"
  else has "$line" "89%" && ! has "$line" "!" || fail "a mark at 89%: $line"; fi
done
words RRR 2699 >b2699.txt; words RRR 2700 >b2700.txt
for n in 2699 2700; do
  rm -rf "b$n"; kx init "b$n" "$tmp/b$n.txt"
  KELVX=$tmp/b$n kx stats
  line=$(mark_of "bucket RRR")
  if [ $n = 2700 ]; then has "$line" "2700 of 3000" && has "$line" "90% !" || fail "bucket at 90%: $line"
  else has "$line" "2699 of 3000" && ! has "$line" "!" || fail "bucket at 89%: $line"; fi
done
# A section of 58982 words is 90% of 65535; 58981 is 89%.
for n in 58981 58982; do
  python3 -c "
import sys
n = int(sys.argv[1])
l = lambda r: ''.join(chr(65 + (r // 26 ** k) % 26) for k in (2, 1, 0))
print('\n'.join('S' + l(i // 2600)[1:] + 'W' + l(i % 2600) for i in range(n)))" $n >s$n.txt
  rm -rf "s$n"; kx init "s$n" "$tmp/s$n.txt"; [ "$RC" = 0 ] || fail "init of section S: $ERR"
  KELVX=$tmp/s$n kx stats
  line=$(mark_of "section S")
  if [ $n = 58982 ]; then has "$line" "58982 of 65535" && has "$line" "90% !" || fail "section at 90%: $line"
  else has "$line" "58981 of 65535" && ! has "$line" "!" || fail "section at 89%: $line"; fi
done

# KX_DIC.DAT against the 2147483904 bytes its offsets reach: 90% is 1932735514 bytes
# (zeros after the words, made sparse; skipped where the file system cannot).
rm -rf big; printf 'APPLE\n' >a.txt; kx init big "$tmp/a.txt"
if truncate -s 1932735514 big/KX_DIC.DAT && [ "$(stat -c %b big/KX_DIC.DAT)" -lt 131072 ]; then
  for n in 1932735513 1932735514; do
    truncate -s $n big/KX_DIC.DAT
    KELVX=$tmp/big kx stats
    line=$(mark_of KX_DIC.DAT)
    if [ $n = 1932735514 ]; then has "$line" "$n of 2147483904   90% !" || fail "data file at 90%: $line"
    else has "$line" "$n of 2147483904   89%" && ! has "$line" "!" || fail "data file at 89%: $line"; fi
  done
else
  echo "note: no sparse files here; the data file's mark not tried"
fi
rm -rf big

# --- stats --json
KELVX=$tmp/u1350 kx stats --json
printf '%s' "$OUT" | python3 -c '
import json, sys
j = json.load(sys.stdin)
u = j["limits"]["unsorted_area"]
assert u == {"use": 1350, "limit": 1500, "percent": 90, "marked": True}, u
assert j["unsorted_words"] == 1350 and j["words"] == 1350, j
assert j["limits"]["data_file"]["limit"] == 2**31 + 256
assert set(j["sections"]) == set("ABCDEFGHIJKLMNOPQRSTUVWXYZ")
assert j["largest_sections"][0] == {"section": "!", "words": 1350}, j["largest_sections"]
' || fail "stats --json: $OUT"
KELVX=$tmp/s58982 kx stats --json
printf '%s' "$OUT" | python3 -c '
import json, sys
j = json.load(sys.stdin)
assert j["sections"]["S"] == 58982
s = j["limits"]["sections"][0]
assert s["section"] == "S" and s["marked"] and s["limit"] == 65535, s
b = j["limits"]["buckets"][0]
assert b["limit"] == 3000 and b["use"] == 2600 and b["bucket_records"] == 2600, b
' || fail "stats --json of section S: $OUT"

# --- stats --chart: as wide as COLUMNS; blocks in UTF-8, # otherwise
for cols in 40 120; do
  COLUMNS=$cols LC_ALL=C.UTF-8 KELVX=$tmp/s58982 kx stats --chart
  printf '%s\n' "$OUT" | python3 -c '
import sys
cols = int(sys.argv[1])
lines = sys.stdin.read().split("\n")[:-1]
assert len(lines) == 26, len(lines)
assert all(len(l) == cols for l in lines), [len(l) for l in lines]
assert lines[18].startswith("S " + "\u2588" * (cols - 8)), lines[18]
assert lines[0].startswith("A  ") and lines[0].endswith(" 0"), lines[0]
' $cols || fail "stats --chart at COLUMNS=$cols: $OUT"
done
# widths LINES...: the widths of the lines, in characters, one a line, each once.
widths() { python3 -c 'import sys; print(sorted({len(l) for l in sys.stdin.read().replace("\r", "").split("\n")[:-1]}))'; }
# COLUMNS that is no positive number is passed over: standard output is no terminal, so 80.
for cols in abc 0 -5 "" 99999; do
  [ "$(COLUMNS=$cols LC_ALL=C.UTF-8 KELVX=$tmp/d "$kxdict" stats --chart | widths)" = "[80]" ] ||
    fail "stats --chart with COLUMNS='$cols' is not 80 wide"
done
# Without COLUMNS, the width of the terminal on standard output.
if command -v script >/dev/null; then
  got=$(script -qc "stty cols 50 rows 40; LC_ALL=C.UTF-8 KELVX='$tmp/d' '$kxdict' stats --chart" /dev/null </dev/null | widths)
  [ "$got" = "[50]" ] || fail "stats --chart on a terminal of 50 columns: $got"
fi
COLUMNS=40 LC_ALL=C KELVX=$tmp/d kx stats --chart
printf '%s\n' "$OUT" | LC_ALL=C grep -q '[^ -~]' && fail "stats --chart outside UTF-8 is not ASCII: $OUT"
printf '%s\n' "$OUT" | grep -q '^Q #' || fail "stats --chart outside UTF-8: $OUT"

# --- verify names what mends it, and it does
rm -rf v; kx init v "$tmp/small.txt"
export KELVX=$tmp/v
python3 - "$tmp/v/KX_DIC.DAT" <<'PY'
import sys
f = open(sys.argv[1], "ab")
for i in range(1600):
    w = ("ZZ" + "".join(chr(65 + (i // 26 ** k) % 26) for k in range(3))).encode()
    f.write(bytes([len(w)]) + w)
f.write(b"\0")
PY
kx verify
[ "$RC" = 1 ] && has "$OUT" "to mend the unsorted-area overflow: 'kxdict merge --rebuild'" &&
  has "$OUT" "to mend the records of length 0: 'kxdict merge --rebuild'" || fail "verify's mend lines: $OUT"
kx merge --rebuild; [ "$RC" = 0 ] || fail "merge --rebuild: $ERR"
kx verify; [ "$RC" = 0 ] && has "$OUT" "sound: 1602 words" || fail "verify after merge --rebuild: $OUT"
# Beyond the format: verify says which limit stops it and names no mend that fails.
python3 - "$tmp/v/KX_DIC.DAT" <<'PY'
import sys
f = open(sys.argv[1], "ab")
for i in range(1600):
    w = ("O'" + "".join(chr(65 + (i // 26 ** k) % 26) for k in range(3))).encode()
    f.write(bytes([len(w)]) + w)
PY
kx verify
has "$OUT" "the format cannot hold its words (1600 words do not begin" || fail "verify beyond the format: $OUT"
kx merge --rebuild
[ "$RC" = 1 ] && has "$ERR" "1600 words do not begin" || fail "merge --rebuild beyond the format: $ERR"

# ... and once words are killed so that it can, the rebuild verify named then mends it.
kx kill $(python3 -c "print(' '.join(\"O'\" + ''.join(chr(65 + (i // 26 ** k) % 26) for k in range(3)) for i in range(100)))")
[ "$RC" = 0 ] || fail "kill of 100 words: $ERR"
kx merge --rebuild; [ "$RC" = 0 ] || fail "merge --rebuild once words are killed: $ERR"
kx verify; [ "$RC" = 0 ] && has "$OUT" "sound: 3102 words" || fail "verify after the kills and merge --rebuild: $OUT"

# A prefix of 1490 words with 20 unsorted ones: LexOrder stops (MaxExtra while unsorted
# words are added); merge --rebuild takes them into the bucket.
rm -rf x; words RRR 1490 >x.txt; kx init x "$tmp/x.txt"
export KELVX=$tmp/x
python3 - "$tmp/x/KX_DIC.DAT" <<'PY'
import sys
f = open(sys.argv[1], "ab")
for i in range(20):
    w = ("RRRQQQ" + chr(65 + i)).encode()  # 7 letters: none of the list's
    f.write(bytes([len(w)]) + w)
PY
kx verify
[ "$RC" = 1 ] && has "$OUT" "prefix RRR gathers 1510 records" && has "$OUT" "to mend the MaxExtra overflows: 'kxdict merge --rebuild'" ||
  fail "verify of a MaxExtra overflow: $OUT"
kx stats
has "$(mark_of "bucket RRR")" "1510 of 1500        100% !  (1490 in the bucket, 20 unsorted)" || fail "stats of a prefix with unsorted words: $OUT"
kx merge --rebuild; [ "$RC" = 0 ] || fail "merge --rebuild of a MaxExtra overflow: $ERR"
kx verify; [ "$RC" = 0 ] && has "$OUT" "sound: 1510 words (1510 in buckets, 0 unsorted)" || fail "verify after mending MaxExtra: $OUT"

# An index of the wrong size: merge refuses the pair, so verify names it for nothing.
rm -rf e; kx init e "$tmp/a.txt"; printf '\0' >>e/KX_DIC.DAT; truncate -s 70000 e/KX_DIC.IDX
KELVX=$tmp/e kx verify
has "$OUT" "to mend the index size: no command of kxdict mends them" &&
  has "$OUT" "to mend the records of length 0: no command of kxdict mends them while KX_DIC.IDX has the wrong size" &&
  ! has "$OUT" "'kxdict merge --rebuild'" || fail "verify of a short index: $OUT"
KELVX=$tmp/e kx merge --rebuild
[ "$RC" = 1 ] || fail "merge --rebuild of a short index: $ERR"

# A record cut short at the end of the file: add drops it (a rebuild would keep "QUO").
rm -rf c; kx init c "$tmp/a.txt"; printf '\006QUO' >>c/KX_DIC.DAT
export KELVX=$tmp/c
kx verify
has "$OUT" "to mend the records cut short: 'kxdict add' of a new word drops it" || fail "verify of a cut record: $OUT"
kx add ZEBRA; [ "$RC" = 0 ] || fail "add after a cut record: $ERR"
kx verify; [ "$RC" = 0 ] && has "$OUT" "sound: 2 words" || fail "verify after add dropped the cut record: $OUT"

# A bucket out of order and one holding a word of another key (so reached by no walk).
rm -rf w; printf 'APPLE\nAPPLY\nBANANA\n' >w.txt; kx init w "$tmp/w.txt"
export KELVX=$tmp/w
python3 - "$tmp/w/KX_DIC.DAT" <<'PY'
import sys
p = sys.argv[1]
d = open(p, "rb").read()
d = d.replace(b"\x05APPLY", b"\x05APPLA").replace(b"\x06BANANA", b"\x06APXYZA")
open(p, "wb").write(d)
PY
kx verify
for k in "unsorted buckets" "buckets holding words of another key" "words no walk reaches"; do
  has "$OUT" "to mend the $k: 'kxdict merge --rebuild'" || fail "verify's mend line for $k: $OUT"
done
kx merge --rebuild; [ "$RC" = 0 ] || fail "merge --rebuild of a damaged pair: $ERR"
kx verify; [ "$RC" = 0 ] && has "$OUT" "sound: 3 words" || fail "verify after merge --rebuild of a damaged pair: $OUT"
kx check APXYZA APPLA APPLE; [ "$RC" = 0 ] || fail "a word lost by merge --rebuild: $OUT"

[ "$FAILS" = 0 ] || { echo "$FAILS failed"; exit 1; }
echo "all passed"
