#!/usr/bin/env bash
# Two LexOrder runs for two different dictionaries from one current directory at the
# same time: the first held before its rounds (its terminal's output stopped), the
# second run to its end meanwhile; both complete and each dictionary keeps its own
# words. Their locks are on different directories, so only temporaries made beside
# each dictionary keep them apart.
# Usage: two_dictionaries_test.sh LEXORDER KXDICT. Exit 77 (skipped) without tmux.
set -u
LEXORDER=$(readlink -f "$1")
KXDICT=$(readlink -f "$2")
. "$(dirname "$0")/kx_tmux.sh"

A="$WORK/a"
B="$WORK/b"
make_dict "$A" "AAAFIRST"
make_dict "$B" "AAASECOND ZEBRAS"
for d in a b; do KELVX="$WORK/$d" "$KXDICT" export | sort >"$WORK/$d.old"; done
window sh1 ""
wait_for sh1 '$'
held_lexorder sh1 "$A"
(cd "$WORK" && KELVX="$B" "$LEXORDER" </dev/null >/dev/null 2>&1) || fail "LexOrder on b beside a held one on a"
keys sh1 C-q
wait_file "$WORK/rc.sh1"
[ "$(cat "$WORK/rc.sh1")" = 0 ] || fail "the held LexOrder on a ended with $(cat "$WORK/rc.sh1")"
for d in a b; do
  KELVX="$WORK/$d" "$KXDICT" export | sort >"$WORK/$d.new"
  cmp -s "$WORK/$d.old" "$WORK/$d.new" || fail "dictionary $d does not hold its own words"
  [ -e "$WORK/$d/KX_IDX.BAK" ] || fail "dictionary $d was not rebuilt"
done
finish
