#!/usr/bin/env bash
# Name look-up benchmark: a 10-word dictionary at a lower-case Linux path, which KELVX.CFG
# names by its upper-case DOS path (as kxdict init writes it), so every directory on the
# way is matched ignoring case. The same dictionary twice: alone in its parent directory,
# and with 20,000 other files beside its directory. Times, in turns (ROUNDS rounds, 11
# unless set), a 10-word LexOrder rebuild, LEXIMEND's start-up to its first screen (the
# headless console of bench/editor_bench.cc) and kxdict check of two words, each as a
# whole process; prints the medians and the ratio of the crowded to the plain layout
# (1.0: the other files cost nothing). Where strace can trace, also the number of times
# each run lists the crowded parent directory.
#
# Usage: bench/names_bench.sh [BUILD_DIR]   (default: build, the release preset; an
# absolute BUILD_DIR may be another checkout's, to compare with it)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
rounds=${ROUNDS:-11}
build=${1:-build}

. bench/common.sh
bench_setup names-bench "$build"
case $build in /*) bin=$build ;; *) bin=$repo/$build ;; esac
lexorder=$bin/sorter/LexOrder
kxdict=$bin/tools/kxdict
editor=$bin/bench/editor_bench
for p in "$lexorder" "$kxdict" "$editor"; do
  [ -x "$p" ] || { echo "no $p" >&2; exit 1; }
done

printf '%s\n' apple banana cherry damson elder fig grape hazel iris juniper >"$work/words.txt"
for layout in plain crowded; do
  mkdir -p "$work/$layout/home/ann" "$work/$layout/run"
  "$kxdict" init "$work/$layout/home/ann/dict" "$work/words.txt" >/dev/null
done
(cd "$work/crowded/home/ann" && for ((i = 1; i <= 20000; i++)); do : >"letter$i.txt"; done)
grep -aq 'HOME\\ANN\\DICT' "$work/plain/home/ann/dict/KELVX.CFG" ||
  { echo "KELVX.CFG does not name the dictionary in upper case" >&2; exit 1; }

# timed OUTFILE CMD...: appends the seconds of one run of CMD to OUTFILE.
timed() {
  local out=$1; shift
  local t0 t1
  t0=$EPOCHREALTIME
  "$@" </dev/null >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }' >>"$out"
}

# The three commands on one layout; $1: layout, $2: a prefix for the command (strace).
rebuild() { (cd "$work/$1/run" && KELVX=$work/$1/home/ann/dict "${@:2}" "$lexorder"); }
first_screen() { "${@:2}" "$editor" --first-screen "$work/$1/home/ann/dict"; }
check() { KELVX=$work/$1/home/ann/dict "${@:2}" "$kxdict" check FIG APPLE; }

for layout in plain crowded; do
  for cmd in rebuild first_screen check; do
    "$cmd" "$layout" env >/dev/null 2>&1 </dev/null  # a warm-up, and it must work
    : >"$work/$cmd.$layout"
  done
done
for ((r = 1; r <= rounds; r++)); do
  for layout in plain crowded; do
    for cmd in rebuild first_screen check; do timed "$work/$cmd.$layout" "$cmd" "$layout" env; done
  done
done
tr '\r' '\n' < <(rebuild crowded env </dev/null) | grep -q "10 words processed" ||
  { echo "LexOrder did not rebuild the 10 words" >&2; exit 1; }

echo "name look-up benchmark, $rounds rounds: a 10-word dictionary at a lower-case path" \
  "named in upper case, alone or beside 20,000 files"
printf '%-28s %12s %14s %7s\n' "median, ms" "alone" "20,000 beside" ratio
for cmd in rebuild first_screen check; do
  case $cmd in
    rebuild) label="LexOrder, 10-word rebuild" ;;
    first_screen) label="LEXIMEND, first screen" ;;
    check) label="kxdict check" ;;
  esac
  a=$(median "$work/$cmd.plain" 1) b=$(median "$work/$cmd.crowded" 1)
  awk -v l="$label" -v a="$a" -v b="$b" 'BEGIN { printf "%-28s %12.2f %14.2f %7.2f\n", l, a * 1e3, b * 1e3, b / a }'
done

if command -v strace >/dev/null && strace -f -o /dev/null true 2>/dev/null; then
  parent=$work/crowded/home/ann
  line="listings of the crowded parent directory in one run:"
  for cmd in rebuild first_screen check; do
    "$cmd" crowded strace -f -y -e trace=getdents64 -o "$work/trace" >/dev/null 2>&1 </dev/null
    line="$line $cmd $(grep -c "getdents64([0-9]*<$parent>.*= 0$" "$work/trace"),"
  done
  echo "${line%,}"
fi
