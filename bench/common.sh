# Shared by the benchmark scripts (sourced, after `set -euo pipefail`, from the
# repository's top): the packages they need, the release build, a scratch directory with
# the word-list helper, and the worn dictionary they measure.

# bench_setup NAME BUILD_DIR: installs wamerican and time when missing, builds the release
# preset when BUILD_DIR is "build", and makes $work (removed on exit) with $work/benchprep.
bench_setup() {
  local name=$1 build=$2 need=()
  [ -r /usr/share/dict/american-english ] || need+=(wamerican)
  [ -x /usr/bin/time ] || need+=(time)
  if [ ${#need[@]} -gt 0 ]; then
    local sudo=(); [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y "${need[@]}" </dev/null
  fi
  if [ "$build" = build ]; then
    cmake --preset release >/dev/null
    cmake --build --preset release >/dev/null
  fi
  work=$(mktemp -d "${TMPDIR:-/tmp}/$name.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  g++ -std=c++20 -O2 -Wall -Wextra -o "$work/benchprep" bench/benchprep.cc
}

# worn_dict DIR FACTOR KXDICT: the wamerican list (FACTOR times, with suffixes) as
# DIR/main.txt, made into the dictionary DIR/dict by kxdict init; then the 1,000 words of
# DIR/extra.txt appended to its unsorted area and every 50th bucket record killed. Sets
# $killed to the number of records killed.
worn_dict() {
  local d=$1 factor=$2 kxdict=$3
  "$work/benchprep" words /usr/share/dict/american-english "$factor" 1000 "$d/main.txt" "$d/extra.txt"
  "$kxdict" init "$d/dict" "$d/main.txt" >/dev/null
  killed=$("$work/benchprep" wear "$d/dict/KX_DIC.DAT" "$d/extra.txt" 50)
}

median() {  # median FILE COLUMN
  awk -v c="$2" '{ print $c }' "$1" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
