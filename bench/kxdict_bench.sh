#!/usr/bin/env bash
# kxdict benchmark: export, verify, stats and check on a dictionary made of Debian's
# wamerican word list (about 100,000 words), worn like the LexOrder benchmark's (1,000
# words in the unsorted area, 2% of the words killed). Reports the median time of ROUNDS
# runs (7 unless set) and the peak resident memory, with `cat` of the data file as the
# yardstick; when strace is present, also the bytes each command reads from KX_DIC.IDX
# and KX_DIC.DAT and the number of read calls it makes on them, and those of one
# kxdict add of a new word, made last.
#
# Usage: bench/kxdict_bench.sh [BUILD_DIR]   (default: build, the release preset)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
rounds=${ROUNDS:-7}
build=${1:-build}

. bench/common.sh
bench_setup kxdict-bench "$build"
kxdict=$repo/$build/tools/kxdict
[ -x "$kxdict" ] || { echo "no kxdict in $build" >&2; exit 1; }

worn_dict "$work" 1 "$kxdict"
export KELVX=$work/dict
dat=$work/dict/KX_DIC.DAT
echo "kxdict benchmark, $rounds rounds: $(cat "$work/main.txt" "$work/extra.txt" | wc -l) words" \
  "($(wc -l <"$work/extra.txt") unsorted, $killed killed), KX_DIC.DAT $(stat -c %s "$dat") bytes"

# A word of a large bucket, a word of the unsorted area, and one that is not there.
in_bucket=$(sed -n '50000p' "$work/main.txt")
unsorted=$(tail -n 1 "$work/extra.txt")

# timed OUTFILE CMD...: appends "seconds peak_kib" of one run of CMD to OUTFILE.
timed() {
  local out=$1; shift
  local t0 t1 rc=0
  t0=$EPOCHREALTIME
  /usr/bin/time -f %M -o "$work/mem" "$@" >/dev/null 2>&1 || rc=$?
  t1=$EPOCHREALTIME
  [ "$rc" -le 1 ] || { echo "failed ($rc): $*" >&2; exit 1; }
  echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }') $(tail -n 1 "$work/mem")" >>"$out"
}

# reads CMD...: "IDX bytes/calls, DAT bytes/calls" read by one run of CMD.
reads() {
  strace -f -y -e trace=read,pread64 -o "$work/trace" "$@" >/dev/null 2>&1 || true
  awk '
    /KX_DIC\.(IDX|DAT)>/ {
      f = ($0 ~ /KX_DIC\.IDX>/) ? "IDX" : "DAT"
      n = $NF + 0; if (n > 0) bytes[f] += n; calls[f]++
    }
    END { printf "IDX %d bytes in %d calls, DAT %d bytes in %d calls",
          bytes["IDX"], calls["IDX"], bytes["DAT"], calls["DAT"] }' "$work/trace"
}

names=(export verify stats "check (bucket)" "check (unsorted)" "check (absent)" "cat KX_DIC.DAT")
cmds=(
  "$kxdict export"
  "$kxdict verify"
  "$kxdict stats"
  "$kxdict check $in_bucket"
  "$kxdict check $unsorted"
  "$kxdict check QQQQXYZ"
  "cat $dat"
)
for i in "${!cmds[@]}"; do : >"$work/t$i"; done
for ((r = 1; r <= rounds; r++)); do
  for i in "${!cmds[@]}"; do
    # shellcheck disable=SC2086
    timed "$work/t$i" ${cmds[$i]}
  done
done

"$kxdict" verify | tail -n 1
printf '%-18s %10s %13s  %s\n' "median of $rounds" seconds "peak RSS KiB" "reads"
for i in "${!cmds[@]}"; do
  r="-"
  # shellcheck disable=SC2086
  if command -v strace >/dev/null && [ "$i" -lt 6 ]; then r=$(reads ${cmds[$i]}); fi
  printf '%-18s %10.4f %13s  %s\n' "${names[$i]}" "$(median "$work/t$i" 1)" "$(median "$work/t$i" 2)" "$r"
done
# kxdict add of one new word, once and last (it writes): it reads what check reads.
if command -v strace >/dev/null; then
  printf '%-18s %10s %13s  %s\n' "add (new word)" - - "$(reads "$kxdict" add "${in_bucket}zz")"
fi
