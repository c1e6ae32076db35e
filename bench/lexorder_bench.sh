#!/usr/bin/env bash
# LexOrder benchmark: rebuilds a dictionary made of Debian's wamerican word list (about
# 100,000 words) with 1,000 words in the unsorted area and 2% of its words killed, and
# times it against `LC_ALL=C sort` of the same words, `cp` of the data file, and `cp` of
# both files of the pair followed by `sync` of the copies and their directory (what a
# rebuild's writes cost at the least, its syncs included), run in turns (ROUNDS rounds,
# 7 unless set). Reports the medians, the ratios and the peak
# resident memory; then measures the memory again on a dictionary three times as large.
#
# Usage: bench/lexorder_bench.sh [BUILD_DIR]   (default: build, the release preset)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
rounds=${ROUNDS:-7}
build=${1:-build}

. bench/common.sh
bench_setup lexorder-bench "$build"
lexorder=$repo/$build/sorter/LexOrder
kxdict=$repo/$build/tools/kxdict
[ -x "$lexorder" ] && [ -x "$kxdict" ] || { echo "no LexOrder or kxdict in $build" >&2; exit 1; }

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

run_lexorder() {  # run_lexorder NAME OUTFILE
  local d=$work/$1
  fresh_copy "$1"
  (cd "$d/run" && KELVX=$d/dict timed "$2" "$lexorder" </dev/null >"$d/report.txt")
  grep -q "words processed" "$d/report.txt" || { echo "LexOrder did not finish:" >&2; tail -c 600 "$d/report.txt" >&2; exit 1; }
  [ -e "$d/dict/KX_DAT.BAK" ] && [ ! -e "$d/pristine/KX_DAT.BAK" ] ||
    { echo "LexOrder did not rebuild the copy in $d/dict" >&2; exit 1; }
}

words_processed() {
  tr '\r' '\n' <"$work/$1/report.txt" | grep "words processed" | tail -n 1 | sed 's/^ *[^0-9]*\([0-9]*\) words.*/\1/'
}

echo "LexOrder benchmark, $rounds rounds, working in $work ($(df -T "$work" | awk 'NR == 2 { print $2 }'))"
make_dict base 1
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
