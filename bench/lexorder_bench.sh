#!/usr/bin/env bash
# LexOrder benchmark: rebuilds a dictionary made of Debian's wamerican word list (about
# 100,000 words) with 1,000 words in the unsorted area and 2% of its words killed, and
# times it against `LC_ALL=C sort` of the same words, `cp` of the data file, and `cp` of
# both files of the pair followed by `sync` of the copies and their directory (what a
# rebuild's writes cost at the least, its syncs included), run in turns (ROUNDS rounds,
# 7 unless set). Reports the medians, the ratios and the peak
# resident memory; then measures the memory again on a dictionary three times as large.
# Last, the I/O floor: LexOrder against a synced copy of its two files, on 10 words, on
# the dictionary above and on one of 5,000,000 words (FLOOR_WORDS), with the ratios.
# Then the fixed costs of every run: a rebuild of 10 words without a terminal and in
# one (a pseudo-terminal made by `script`, whose own start is timed beside it), and,
# with strace, the keyboard polls, the writes and the bytes such a run sends to the
# terminal.
#
# Before and after: given a second build directory (BEFORE, a release build of an
# earlier commit), every figure of the I/O floor, the 10-word rebuild and the memory of
# the rebuilding commands is measured for both builds in the same run, in turns, on the
# same dictionaries: LexOrder, `kxdict merge` of a list of 100 words, `kxdict restore`
# and `kxdict verify` on 100,000 and 5,000,000 words, with their peak resident memory
# and verify's time against LexOrder's; the 10-word rebuild also on a tmpfs (/dev/shm or
# TMPFS), where its syncs cost nothing. QUICK=1 leaves out the comparison with sort and
# cp and the dictionary three times as large, and takes 3 rounds (the run then takes a
# few minutes).
#
# Usage: bench/lexorder_bench.sh [BUILD_DIR [BEFORE]]   (default: build, the release
# preset; no before)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
quick=${QUICK:-0}
if [ "$quick" = 1 ]; then rounds=${ROUNDS:-3}; else rounds=${ROUNDS:-7}; fi
build=${1:-build}
before=${2:-}

. bench/common.sh
bench_setup lexorder-bench "$build"
lexorder=$repo/$build/sorter/LexOrder
kxdict=$repo/$build/tools/kxdict
[ -x "$lexorder" ] && [ -x "$kxdict" ] || { echo "no LexOrder or kxdict in $build" >&2; exit 1; }
builds=(after)
if [ -n "$before" ]; then
  case $before in /*) ;; *) before=$repo/$before ;; esac
  [ -x "$before/sorter/LexOrder" ] && [ -x "$before/tools/kxdict" ] ||
    { echo "no LexOrder or kxdict in $before" >&2; exit 1; }
  builds=(before after)
fi
lexorder_of() { if [ "$1" = before ]; then echo "$before/sorter/LexOrder"; else echo "$lexorder"; fi; }
kxdict_of() { if [ "$1" = before ]; then echo "$before/tools/kxdict"; else echo "$kxdict"; fi; }

# A worn dictionary: init from the list, then words appended and records killed.
# make_dict NAME FACTOR -> $work/NAME/{pristine,dict,run}, $work/NAME/words.txt
make_dict() {
  local name=$1 factor=$2 d=$work/$1
  mkdir -p "$d/run"
  # Made where the runs find it: its KELVX.CFG names $d/dict, so each run rebuilds the
  # fresh copy there and the pristine pair stays worn for the next round.
  worn_dict "$d" "$factor" "$kxdict"
  mv "$d/dict" "$d/pristine"
  cat "$d/main.txt" "$d/extra.txt" >"$d/words.txt"
  local total
  total=$(wc -l <"$d/words.txt")
  echo "$name: $total words ($(wc -l <"$d/extra.txt") in the unsorted area, $killed killed)," \
    "KX_DIC.DAT $(stat -c %s "$d/pristine/KX_DIC.DAT") bytes"
  echo $((total - killed)) >"$d/live"
}

fresh_copy() {  # puts the worn dictionary back in place before a rebuild
  local d=$work/$1
  rm -rf "$d/dict" "$d/run"/*
  cp -r "$d/pristine" "$d/dict"
}

# timed OUTFILE CMD...: appends "seconds peak_kib" of one run of CMD to OUTFILE.
timed() {
  local out=$1; shift
  local t0 t1
  t0=$EPOCHREALTIME
  /usr/bin/time -f %M -o "$work/mem" "$@"
  t1=$EPOCHREALTIME
  echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }') $(tail -n 1 "$work/mem")" >>"$out"
}

run_lexorder() {  # run_lexorder NAME OUTFILE [LEXORDER]
  local d=$work/$1 prog=${3:-$lexorder}
  fresh_copy "$1"
  (cd "$d/run" && KELVX=$d/dict timed "$2" "$prog" </dev/null >"$d/report.txt")
  grep -q "words processed" "$d/report.txt" || { echo "LexOrder did not finish:" >&2; tail -c 600 "$d/report.txt" >&2; exit 1; }
  [ -e "$d/dict/KX_DAT.BAK" ] && [ ! -e "$d/pristine/KX_DAT.BAK" ] ||
    { echo "LexOrder did not rebuild the copy in $d/dict" >&2; exit 1; }
}

words_processed() {
  tr '\r' '\n' <"$work/$1/report.txt" | grep "words processed" | tail -n 1 | sed 's/^ *[^0-9]*\([0-9]*\) words.*/\1/'
}

echo "LexOrder benchmark, $rounds rounds, working in $work ($(df -T "$work" | awk 'NR == 2 { print $2 }'))"
make_dict base 1
if [ "$quick" != 1 ]; then
: >"$work/lex" ; : >"$work/sort" ; : >"$work/cp" ; : >"$work/cpsync"
mkdir -p "$work/pair"
for ((r = 1; r <= rounds; r++)); do
  run_lexorder base "$work/lex"
  timed "$work/sort" env LC_ALL=C sort "$work/base/words.txt" -o "$work/sorted.txt"
  timed "$work/cp" cp "$work/base/pristine/KX_DIC.DAT" "$work/copy.dat"
  rm -f "$work/pair"/*
  timed "$work/cpsync" sh -c 'cp "$1/KX_DIC.IDX" "$1/KX_DIC.DAT" "$2" && sync "$2/KX_DIC.IDX" "$2/KX_DIC.DAT" "$2"' \
    sh "$work/base/pristine" "$work/pair"
done
got=$(words_processed base)
want=$(cat "$work/base/live")
[ "$got" = "$want" ] || { echo "LexOrder wrote $got words, expected $want" >&2; exit 1; }
echo "LexOrder report: $(tr '\r' '\n' <"$work/base/report.txt" | grep 'words processed' | tail -n 1 | sed 's/^ *//')"

lex=$(median "$work/lex" 1); srt=$(median "$work/sort" 1); cpy=$(median "$work/cp" 1)
cps=$(median "$work/cpsync" 1)
printf '%-22s %10s %14s\n' "median of $rounds" seconds "peak RSS KiB"
printf '%-22s %10.4f %14s\n' LexOrder "$lex" "$(median "$work/lex" 2)"
printf '%-22s %10.4f %14s\n' "LC_ALL=C sort" "$srt" "$(median "$work/sort" 2)"
printf '%-22s %10.4f %14s\n' "cp KX_DIC.DAT" "$cpy" "$(median "$work/cp" 2)"
printf '%-22s %10.4f %14s\n' "cp pair + sync" "$cps" "$(median "$work/cpsync" 2)"
awk -v l="$lex" -v s="$srt" -v c="$cpy" -v p="$cps" \
  'BEGIN { printf "ratio LexOrder/sort %.1f, LexOrder/cp %.1f, LexOrder/(cp pair + sync) %.1f\n", l / s, l / c, l / p }'

make_dict triple 3
: >"$work/lex3"
for ((r = 1; r <= 3; r++)); do run_lexorder triple "$work/lex3"; done
got=$(words_processed triple)
want=$(cat "$work/triple/live")
[ "$got" = "$want" ] || { echo "LexOrder wrote $got words, expected $want" >&2; exit 1; }
printf 'three times as large: LexOrder median %.4f s, peak RSS %s KiB (base: %s KiB)\n' \
  "$(median "$work/lex3" 1)" "$(median "$work/lex3" 2)" "$(median "$work/lex" 2)"
fi

# --- The I/O floor: LexOrder against a copy of its two files written and synced (dd
# conv=fsync of KX_DIC.IDX and KX_DIC.DAT), which any rebuild must at least match: it
# reads the pair, writes a new pair and syncs it. On a 10-word dictionary, on the worn
# one above (about 100,000 words) and on one of FLOOR_WORDS words (5,000,000 unless set;
# three letters from all 17,576 prefixes and 3 to 9 more, made with a fixed seed, worn
# as the others: 1,000 words appended, every 50th record killed).
floor_words=${FLOOR_WORDS:-5000000}
make_ten() {  # $work/ten: a dictionary of 10 words, as make_dict lays one out
  local d=$work/ten
  mkdir -p "$d/run"
  printf '%s\n' apple banana cherry damson elder fig grape hazel iris juniper >"$d/words.txt"
  "$kxdict" init "$d/dict" "$d/words.txt" >/dev/null
  mv "$d/dict" "$d/pristine"
}
make_big() {  # $work/big: FLOOR_WORDS random words, worn
  local d=$work/big
  mkdir -p "$d/run"
  awk -v n="$floor_words" -v main="$d/main.txt" -v extra="$d/extra.txt" 'BEGIN {
    srand(4242)
    for (c = 0; c < 26; c++) letter[c] = sprintf("%c", 65 + c)
    for (i = 0; i < n + 1000; i++) {
      w = letter[int(rand() * 26)] letter[int(rand() * 26)] letter[int(rand() * 26)]
      m = 3 + int(rand() * 7)
      for (k = 0; k < m; k++) w = w letter[int(rand() * 26)]
      if (i < n) print w >main; else print w >extra
    }
  }'
  "$kxdict" init "$d/dict" "$d/main.txt" >/dev/null
  local k
  k=$("$work/benchprep" wear "$d/dict/KX_DIC.DAT" "$d/extra.txt" 50)
  # init keeps each word once (random words meet again now and then); appended ones stay
  echo $(($(LC_ALL=C sort -u "$d/main.txt" | wc -l) + 1000 - k)) >"$d/live"
  mv "$d/dict" "$d/pristine"
}
# floor.sh DIR: the pair in DIR/pristine copied beside it, written and synced.
cat >"$work/floor.sh" <<'FLOOR'
dd if="$1/pristine/KX_DIC.IDX" of="$1/floor.idx" bs=1M conv=fsync status=none &&
  dd if="$1/pristine/KX_DIC.DAT" of="$1/floor.dat" bs=1M conv=fsync status=none
FLOOR
make_ten
make_big
# list100 DIR: 100 words the dictionary does not hold (every 997th word of its list with
# a Q after it), for kxdict merge.
list100() { awk 'NR % 997 == 0 && n < 100 { print $0 "Q"; n++ }' "$1/main.txt" >"$1/list100.txt"; }
list100 "$work/base"
list100 "$work/big"

# timed_kx OUTFILE NAME KXDICT ARGS...: one kxdict command on the dictionary NAME (its
# status 0, or 1 for verify's "not sound"), timed as timed does.
timed_kx() {
  local out=$1 d=$work/$2 prog=$3; shift 3
  local rc=0
  (cd "$d/run" && KELVX=$d/dict timed "$out" "$prog" "$@" </dev/null >"$d/kx.txt" 2>&1) || rc=$?
  [ "$rc" -le 1 ] || { echo "kxdict $* failed ($rc):" >&2; tail -n 5 "$d/kx.txt" >&2; exit 1; }
}

# One round on a dictionary: LexOrder of each build on a fresh copy, then on that copy
# kxdict restore (the backups LexOrder left back in place), verify and merge; then the
# floor. The builds take turns, so a drift of the machine's speed meets both.
for name in ten base big; do
  n=$rounds
  [ "$name" = big ] && n=3
  : >"$work/$name.floor"
  for b in "${builds[@]}"; do
    for c in lex restore verify merge; do : >"$work/$name.$b.$c"; done
  done
  for ((r = 1; r <= n; r++)); do
    for b in "${builds[@]}"; do
      run_lexorder "$name" "$work/$name.$b.lex" "$(lexorder_of "$b")"
      got=$(words_processed "$name")
      if [ "$name" != ten ]; then
        want=$(cat "$work/$name/live")
        [ "$got" = "$want" ] || { echo "LexOrder ($b) wrote $got words, expected $want" >&2; exit 1; }
        k=$(kxdict_of "$b")
        timed_kx "$work/$name.$b.restore" "$name" "$k" restore
        timed_kx "$work/$name.$b.verify" "$name" "$k" verify
        timed_kx "$work/$name.$b.merge" "$name" "$k" merge "$work/$name/list100.txt"
      fi
    done
    timed "$work/$name.floor" sh "$work/floor.sh" "$work/$name"
  done
done

label_of() {
  case $1 in
    ten) echo "10 words" ;;
    base) echo "$(cat "$work/base/live") words" ;;
    big) echo "$floor_words words" ;;
  esac
}
echo "I/O floor: LexOrder against dd conv=fsync of its two files, median of $rounds" \
  "(of 3 for $floor_words words); x: LexOrder's time over the floor's"
printf '%-16s %9s' dictionary "floor s"
for b in "${builds[@]}"; do printf ' %10s %6s %9s' "$b s" x "$b KiB"; done
printf '\n'
for name in ten base big; do
  ft=$(median "$work/$name.floor" 1)
  printf '%-16s %9.4f' "$(label_of $name)" "$ft"
  for b in "${builds[@]}"; do
    lt=$(median "$work/$name.$b.lex" 1)
    awk -v lt="$lt" -v ft="$ft" -v lm="$(median "$work/$name.$b.lex" 2)" \
      'BEGIN { printf " %10.4f %6.2f %9d", lt, lt / ft, lm }'
  done
  printf '\n'
done
echo "LexOrder report ($floor_words words, KX_DIC.DAT $(stat -c %s "$work/big/pristine/KX_DIC.DAT") bytes):" \
  "$(tr '\r' '\n' <"$work/big/report.txt" | grep 'words processed' | tail -n 1 | sed 's/^ *//')"

# The rebuilding commands' time and peak resident memory (merge: the 100 words of
# list100 into the dictionary; restore: the backups LexOrder left; verify: the pair).
echo "Rebuilding commands, median of $rounds (of 3 for $floor_words words): seconds and peak RSS KiB"
printf '%-16s %-16s' command dictionary
for b in "${builds[@]}"; do printf ' %10s %9s' "$b s" "$b KiB"; done
printf '\n'
for name in base big; do
  for c in lex merge restore verify; do
    case $c in lex) cn=LexOrder ;; *) cn="kxdict $c" ;; esac
    printf '%-16s %-16s' "$cn" "$(label_of $name)"
    for b in "${builds[@]}"; do
      awk -v t="$(median "$work/$name.$b.$c" 1)" -v m="$(median "$work/$name.$b.$c" 2)" \
        'BEGIN { printf " %10.4f %9d", t, m }'
    done
    printf '\n'
  done
done
for b in "${builds[@]}"; do
  awk -v b="$b" -v v="$(median "$work/big.$b.verify" 1)" -v l="$(median "$work/big.$b.lex" 1)" \
    -v n="$floor_words" 'BEGIN { printf "kxdict verify against LexOrder on %d words (%s): %.2fx its time\n", n, b, v / l }'
done

# A rebuild of 10 words: what every run costs, whatever the size of the dictionary.
small=$work/small
mkdir -p "$small/run"
printf '%s\n' ANT BEE CAT DOG EEL FOX GNU HEN OWL YAK >"$small/words.txt"
"$kxdict" init "$small/dict" "$small/words.txt" >/dev/null
have_script=0
command -v script >/dev/null && have_script=1
: >"$work/s_script"
for b in "${builds[@]}"; do : >"$work/s_plain.$b"; : >"$work/s_term.$b"; done
for ((r = 1; r <= 3 * rounds; r++)); do
  for b in "${builds[@]}"; do
    prog=$(lexorder_of "$b")
    (cd "$small/run" && KELVX=$small/dict timed "$work/s_plain.$b" "$prog" </dev/null >/dev/null)
    if [ "$have_script" = 1 ]; then
      (cd "$small/run" && KELVX=$small/dict timed "$work/s_term.$b" script -qc "$prog" /dev/null </dev/null >/dev/null)
    fi
  done
  [ "$have_script" = 1 ] && timed "$work/s_script" script -qc true /dev/null </dev/null >/dev/null
done
# The same on a tmpfs (/dev/shm, or TMPFS=DIR), where a sync costs nothing: the run's
# fixed costs without the disk's.
shm=${TMPFS:-/dev/shm}
have_shm=0
if [ -d "$shm" ] && [ -w "$shm" ] && [ "$(df -T "$shm" | awk 'NR == 2 { print $2 }')" = tmpfs ]; then
  have_shm=1
  shm_work=$(mktemp -d "$shm/lexorder-bench.XXXXXX")
  trap 'rm -rf "$work" "$shm_work"' EXIT
  mkdir -p "$shm_work/run"
  "$kxdict" init "$shm_work/dict" "$small/words.txt" >/dev/null
  for b in "${builds[@]}"; do : >"$work/s_shm.$b"; done
  for ((r = 1; r <= 3 * rounds; r++)); do
    for b in "${builds[@]}"; do
      (cd "$shm_work/run" && KELVX=$shm_work/dict timed "$work/s_shm.$b" "$(lexorder_of "$b")" </dev/null >/dev/null)
    done
  done
fi
for b in "${builds[@]}"; do
  plain=$(median "$work/s_plain.$b" 1)
  if [ "$have_shm" = 1 ]; then
    awk -v b="$b" -v p="$(median "$work/s_shm.$b" 1)" -v n=$((3 * rounds)) 'BEGIN {
      printf "10-word rebuild (%s) on a tmpfs, median of %d: %.1f ms without a terminal\n", b, n, 1000 * p }'
  fi
  if [ "$have_script" = 1 ]; then
    term=$(median "$work/s_term.$b" 1); scr=$(median "$work/s_script" 1)
    awk -v b="$b" -v p="$plain" -v t="$term" -v s="$scr" -v n=$((3 * rounds)) 'BEGIN {
      printf "10-word rebuild (%s), median of %d: %.1f ms without a terminal; %.1f ms in a terminal, against %.1f ms of script -qc true (%.1f ms more)\n",
        b, n, 1000 * p, 1000 * t, 1000 * s, 1000 * (t - s) }'
  else
    awk -v b="$b" -v p="$plain" -v n=$((3 * rounds)) 'BEGIN {
      printf "10-word rebuild (%s), median of %d: %.1f ms without a terminal\n", b, n, 1000 * p }'
  fi
  if [ "$have_script" = 1 ] && command -v strace >/dev/null && strace -o /dev/null true 2>/dev/null; then
    prog=$(lexorder_of "$b")
    (cd "$small/run" && KELVX=$small/dict script -qc "strace -c -e trace=poll,ppoll,write -o $work/s_strace $prog" \
      /dev/null </dev/null >"$work/s_out")
    awk -v b="$b" -v bytes="$(stat -c %s "$work/s_out")" '
      $NF == "poll" || $NF == "ppoll" { polls += $4 } $NF == "write" { writes = $4 }
      END { printf "10-word rebuild in a terminal (%s): %d polls of the keyboard, %d writes, %d bytes to the terminal\n", b, polls, writes, bytes }' \
      "$work/s_strace"
  fi
done
