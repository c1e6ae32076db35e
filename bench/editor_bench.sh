#!/usr/bin/env bash
# LEXIMEND benchmark: the editor on the dictionary of the LexOrder benchmark (Debian's
# wamerican word list, about 100,000 words, 1,000 of them in the unsorted area and 2% of
# the records killed), measured through the headless console by bench/editor_bench.cc:
# loading and drawing each section, and answering Down and Up in the largest one.
#
# Usage: bench/editor_bench.sh [BUILD_DIR] [ROUNDS]   (default: build, the release preset)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
build=${1:-build}
rounds=${2:-7}

if [ ! -r /usr/share/dict/american-english ]; then
  sudo=(); [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y wamerican </dev/null
fi
if [ "$build" = build ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release >/dev/null
fi
bench=$repo/$build/bench/editor_bench
kxdict=$repo/$build/tools/kxdict
[ -x "$bench" ] && [ -x "$kxdict" ] || { echo "no editor_bench or kxdict in $build" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/editor-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O2 -Wall -Wextra -o "$work/benchprep" bench/benchprep.cc
"$work/benchprep" words /usr/share/dict/american-english 1 1000 "$work/main.txt" "$work/extra.txt"
"$kxdict" init "$work/dict" "$work/main.txt" >/dev/null
killed=$("$work/benchprep" wear "$work/dict/KX_DIC.DAT" "$work/extra.txt" 50)
echo "dictionary: $(($(wc -l <"$work/main.txt") + $(wc -l <"$work/extra.txt"))) words" \
  "($(wc -l <"$work/extra.txt") in the unsorted area, $killed killed)," \
  "KX_DIC.DAT $(stat -c %s "$work/dict/KX_DIC.DAT") bytes"
"$bench" "$work/dict" "$rounds"
