#!/usr/bin/env bash
# LEXIMEND benchmark: the editor on the dictionary of the LexOrder benchmark (Debian's
# wamerican word list, about 100,000 words, 1,000 of them in the unsorted area and 2% of
# the records killed), measured through the headless console by bench/editor_bench.cc:
# loading and drawing each section, and answering Down and Up in the largest one; and
# one Del on the data file on disk, synced before the next key, against the same write
# without a sync. The dictionary is made under TMPDIR (default /tmp): for the Del figure
# that must be a disk, not a tmpfs, whose sync costs nothing.
#
# Usage: bench/editor_bench.sh [BUILD_DIR] [ROUNDS]   (default: build, the release preset)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
build=${1:-build}
rounds=${2:-7}

. bench/common.sh
bench_setup editor-bench "$build"
bench=$repo/$build/bench/editor_bench
kxdict=$repo/$build/tools/kxdict
[ -x "$bench" ] && [ -x "$kxdict" ] || { echo "no editor_bench or kxdict in $build" >&2; exit 1; }

worn_dict "$work" 1 "$kxdict"
echo "dictionary: $(($(wc -l <"$work/main.txt") + $(wc -l <"$work/extra.txt"))) words" \
  "($(wc -l <"$work/extra.txt") in the unsorted area, $killed killed)," \
  "KX_DIC.DAT $(stat -c %s "$work/dict/KX_DIC.DAT") bytes, on $(stat -f -c %T "$work")"
"$bench" "$work/dict" "$rounds"
