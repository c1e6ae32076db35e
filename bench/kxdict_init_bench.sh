#!/usr/bin/env bash
# kxdict init and merge benchmark: a list of WORDS words (5,000,000 unless set; three
# letters from all 17,576 prefixes and 3 to 9 more, about 285 words a prefix, in random
# order, made with a fixed seed) is made into a dictionary by `kxdict init`, and merged
# by `kxdict merge` into the demo dictionary, in turns with `LC_ALL=C sort -u` of the
# same list (ROUNDS rounds, 3 unless set). Reports the median time and the peak
# resident memory of each and their ratios to sort -u; the targets are a time ratio of
# at most 2 and a memory ratio of at most 1. Last, one merge of a second list of that
# size into the dictionary of the first, against sort -u of both lists.
#
# Usage: bench/kxdict_init_bench.sh [BUILD_DIR]   (default: build, the release preset)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
rounds=${ROUNDS:-3}
words=${WORDS:-5000000}
build=${1:-build}

. bench/common.sh
bench_setup kxdict-init-bench "$build"
kxdict=$repo/$build/tools/kxdict
[ -x "$kxdict" ] || { echo "no kxdict in $build" >&2; exit 1; }

# make_list FILE SEED: the word list.
make_list() {
  awk -v n="$words" -v seed="$2" 'BEGIN {
    srand(seed)
    for (c = 0; c < 26; c++) letter[c] = sprintf("%c", 97 + c)
    for (i = 0; i < n; i++) {
      w = letter[int(rand() * 26)] letter[int(rand() * 26)] letter[int(rand() * 26)]
      m = 3 + int(rand() * 7)
      for (k = 0; k < m; k++) w = w letter[int(rand() * 26)]
      print w
    }
  }' >"$1"
}
make_list "$work/list.txt" 12345
echo "kxdict init/merge benchmark, $rounds rounds: $(wc -l <"$work/list.txt") words," \
  "$(stat -c %s "$work/list.txt") bytes, $(LC_ALL=C sort -u "$work/list.txt" | wc -l) distinct"

# timed OUTFILE CMD...: appends "seconds peak_kib" of one run of CMD to OUTFILE.
timed() {
  local out=$1; shift
  local t0 t1 rc=0
  t0=$EPOCHREALTIME
  /usr/bin/time -f %M -o "$work/mem" "$@" >/dev/null 2>"$work/err" || rc=$?
  t1=$EPOCHREALTIME
  [ "$rc" -eq 0 ] || { echo "failed ($rc): $*" >&2; cat "$work/err" >&2; exit 1; }
  echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }') $(tail -n 1 "$work/mem")" >>"$out"
}

# The dictionary the merges go into: the bundled demo list, made afresh for each round
# (a copy would keep a KELVX.CFG naming the first one, and every merge would go there).
: >"$work/t.sort"; : >"$work/t.init"; : >"$work/t.merge"
for ((r = 1; r <= rounds; r++)); do
  timed "$work/t.sort" env LC_ALL=C sort -u -o "$work/sorted.txt" "$work/list.txt"
  rm -rf "$work/dict"
  timed "$work/t.init" "$kxdict" init "$work/dict" "$work/list.txt"
  rm -rf "$work/merged"
  "$kxdict" init "$work/merged" "$repo/data/demo-words.txt" >/dev/null
  timed "$work/t.merge" "$kxdict" --dir "$work/merged" merge "$work/list.txt"
done
# Every distinct word of the list is in the dictionary init made.
# (Buckets in slot order, each sorted by bytes: the order of sort for capitals.)
"$kxdict" --dir "$work/dict" export | cmp -s - <(tr a-z A-Z <"$work/sorted.txt") ||
  { echo "kxdict export of the dictionary made by init differs from sort -u of the list" >&2; exit 1; }

ts=$(median "$work/t.sort" 1); ms=$(median "$work/t.sort" 2)
printf '%-28s %10s %13s %11s %11s\n' "median of $rounds" seconds "peak RSS KiB" "time ratio" "mem ratio"
for k in sort init merge; do
  t=$(median "$work/t.$k" 1); m=$(median "$work/t.$k" 2)
  case $k in
    sort) name="LC_ALL=C sort -u" ;;
    init) name="kxdict init" ;;
    merge) name="kxdict merge (into demo)" ;;
  esac
  printf '%-28s %10.3f %13s %11.2f %11.2f\n' "$name" "$t" "$m" \
    "$(awk -v a="$t" -v b="$ts" 'BEGIN { print a / b }')" "$(awk -v a="$m" -v b="$ms" 'BEGIN { print a / b }')"
done
echo "targets: time ratio at most 2.00, memory ratio at most 1.00"

# A second list of the same size merged into the dictionary of the first.
make_list "$work/list2.txt" 54321
: >"$work/t.sort2"; : >"$work/t.merge2"
timed "$work/t.sort2" env LC_ALL=C sort -u -o /dev/null "$work/list.txt" "$work/list2.txt"
timed "$work/t.merge2" "$kxdict" --dir "$work/dict" merge "$work/list2.txt"
t2=$(median "$work/t.sort2" 1); m2=$(median "$work/t.sort2" 2)
t3=$(median "$work/t.merge2" 1); m3=$(median "$work/t.merge2" 2)
printf '%-28s %10.3f %13s\n' "sort -u of both lists" "$t2" "$m2"
printf '%-28s %10.3f %13s %11.2f %11.2f\n' "kxdict merge (into 1st)" "$t3" "$m3" \
  "$(awk -v a="$t3" -v b="$t2" 'BEGIN { print a / b }')" "$(awk -v a="$m3" -v b="$m2" 'BEGIN { print a / b }')"
