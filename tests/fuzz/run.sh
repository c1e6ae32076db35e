#!/bin/sh
# Builds the fuzz targets with clang and runs each in turn, then merges the inputs that
# found new coverage into the target's corpus (-merge=1). An input that made a target
# fail is copied into the corpus as found-<target>-<hash> and the script ends with 1:
# the test suite replays it from then on, so the fault must be fixed.
#
#   tests/fuzz/run.sh [SECONDS] [TARGET...]
#
# SECONDS: time per target (default 60). TARGET: rebuild, sections, addword, personal,
# kxdict (default all). Environment: RUNS=N runs each target for N inputs instead of a
# time; BUILD=DIR the build directory (default build-fuzz); SANITIZE=LIST the sanitizers
# (default address,undefined; SANITIZE= for none, to measure the bare speed, built in
# build-fuzz-bare unless BUILD says otherwise); FUZZ_ARGS more libFuzzer options (e.g.
# "-jobs=2 -workers=2").
set -eu
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
sanitize=${SANITIZE-address,undefined}
if [ -n "$sanitize" ]; then build=${BUILD:-$src/build-fuzz}; else build=${BUILD:-$src/build-fuzz-bare}; fi
secs=${1:-60}
[ $# -gt 0 ] && shift
targets=${*:-rebuild sections addword personal kxdict}

command -v clang++ >/dev/null || { echo "run.sh: clang++ is needed" >&2; exit 2; }
CC=clang CXX=clang++ cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DKX_FUZZ_SANITIZE=$sanitize" >/dev/null
names=""
for t in $targets; do names="$names ${t}_fuzz"; done
cmake --build "$build" --target $names

corpus_of() {
  if [ "$1" = rebuild ]; then echo "$here/corpus"; else echo "$here/corpus-$1"; fi
}

failed=0
for t in $targets; do
  corpus=$(corpus_of "$t")
  work=$(mktemp -d "${TMPDIR:-/tmp}/kxfuzz-$t.XXXXXX")
  mkdir -p "$work/new"
  if [ -n "${RUNS:-}" ]; then limit="-runs=$RUNS"; else limit="-max_total_time=$secs"; fi
  echo "== $t ($limit), log in $work/log"
  # shellcheck disable=SC2086
  if ! (cd "$work" && "$build/tests/fuzz/${t}_fuzz" $limit -dict="$here/kx.dict" \
          -rss_limit_mb=2048 -print_final_stats=1 ${FUZZ_ARGS:-} "$work/new" "$corpus" \
          >"$work/log" 2>&1); then
    failed=1
  fi
  grep -a -E "^#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb|check:" "$work/log" || true
  for f in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
    [ -e "$f" ] || continue
    name="found-$t-$(sha1sum "$f" | cut -c1-12)"
    cp "$f" "$corpus/$name"
    echo "$t: a finding, kept as $corpus/$name"
    failed=1
  done
  "$build/tests/fuzz/${t}_fuzz" -merge=1 "$corpus" "$work/new" >"$work/merge.log" 2>&1 || true
  grep -a "MERGE-OUTER: .* new files" "$work/merge.log" || true
done
exit $failed
