#!/usr/bin/env bash
# LexOrder benchmark: rebuilds a dictionary made of Debian's wamerican word list (about
# 100,000 words) with 1,000 words in the unsorted area and 2% of its words killed, and
# times it against `LC_ALL=C sort` of the same words and `cp` of the data file, run in
# turns (ROUNDS rounds, 7 unless set). Reports the medians, the ratios and the peak
# resident memory; then measures the memory again on a dictionary three times as large.
# Last, the fixed costs of every run: a rebuild of 10 words without a terminal and in
# one (a pseudo-terminal made by `script`, whose own start is timed beside it), and,
# with strace, the keyboard polls, the writes and the bytes such a run sends to the
# terminal.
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
: >"$work/lex" ; : >"$work/sort" ; : >"$work/cp"
for ((r = 1; r <= rounds; r++)); do
  run_lexorder base "$work/lex"
  timed "$work/sort" env LC_ALL=C sort "$work/base/words.txt" -o "$work/sorted.txt"
  timed "$work/cp" cp "$work/base/pristine/KX_DIC.DAT" "$work/copy.dat"
done
got=$(words_processed base)
want=$(cat "$work/base/live")
[ "$got" = "$want" ] || { echo "LexOrder wrote $got words, expected $want" >&2; exit 1; }
echo "LexOrder report: $(tr '\r' '\n' <"$work/base/report.txt" | grep 'words processed' | tail -n 1 | sed 's/^ *//')"

lex=$(median "$work/lex" 1); srt=$(median "$work/sort" 1); cpy=$(median "$work/cp" 1)
printf '%-22s %10s %14s\n' "median of $rounds" seconds "peak RSS KiB"
printf '%-22s %10.4f %14s\n' LexOrder "$lex" "$(median "$work/lex" 2)"
printf '%-22s %10.4f %14s\n' "LC_ALL=C sort" "$srt" "$(median "$work/sort" 2)"
printf '%-22s %10.4f %14s\n' "cp KX_DIC.DAT" "$cpy" "$(median "$work/cp" 2)"
awk -v l="$lex" -v s="$srt" -v c="$cpy" 'BEGIN { printf "ratio LexOrder/sort %.1f, LexOrder/cp %.1f\n", l / s, l / c }'

make_dict triple 3
: >"$work/lex3"
for ((r = 1; r <= 3; r++)); do run_lexorder triple "$work/lex3"; done
got=$(words_processed triple)
want=$(cat "$work/triple/live")
[ "$got" = "$want" ] || { echo "LexOrder wrote $got words, expected $want" >&2; exit 1; }
printf 'three times as large: LexOrder median %.4f s, peak RSS %s KiB (base: %s KiB)\n' \
  "$(median "$work/lex3" 1)" "$(median "$work/lex3" 2)" "$(median "$work/lex" 2)"

# A rebuild of 10 words: what every run costs, whatever the size of the dictionary.
if command -v script >/dev/null; then
  small=$work/small
  mkdir -p "$small/run"
  printf '%s\n' ANT BEE CAT DOG EEL FOX GNU HEN OWL YAK >"$small/words.txt"
  "$kxdict" init "$small/dict" "$small/words.txt" >/dev/null
  : >"$work/s_plain"; : >"$work/s_term"; : >"$work/s_script"
  for ((r = 1; r <= 3 * rounds; r++)); do
    (cd "$small/run" && KELVX=$small/dict timed "$work/s_plain" "$lexorder" </dev/null >/dev/null)
    (cd "$small/run" && KELVX=$small/dict timed "$work/s_term" script -qc "$lexorder" /dev/null </dev/null >/dev/null)
    timed "$work/s_script" script -qc true /dev/null </dev/null >/dev/null
  done
  plain=$(median "$work/s_plain" 1); term=$(median "$work/s_term" 1); scr=$(median "$work/s_script" 1)
  awk -v p="$plain" -v t="$term" -v s="$scr" -v n=$((3 * rounds)) 'BEGIN {
    printf "10-word rebuild, median of %d: %.1f ms without a terminal; %.1f ms in a terminal, against %.1f ms of script -qc true (%.1f ms more)\n",
      n, 1000 * p, 1000 * t, 1000 * s, 1000 * (t - s) }'
  if command -v strace >/dev/null && strace -o /dev/null true 2>/dev/null; then
    (cd "$small/run" && KELVX=$small/dict script -qc "strace -c -e trace=poll,ppoll,write -o $work/s_strace $lexorder" \
      /dev/null </dev/null >"$work/s_out")
    awk -v bytes="$(stat -c %s "$work/s_out")" '
      $NF == "poll" || $NF == "ppoll" { polls += $4 } $NF == "write" { writes = $4 }
      END { printf "10-word rebuild in a terminal: %d polls of the keyboard, %d writes, %d bytes to the terminal\n", polls, writes, bytes }' \
      "$work/s_strace"
  fi
fi
