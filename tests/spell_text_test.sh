#!/usr/bin/env bash
# kxdict spell on real texts (the README and a manual page) against a dictionary made from
# the bundled word list, checked against an independent reading in awk of the same lines
# (the words' rule and the lookup, case folded, a hyphenated word known by its parts);
# then -n's FILE:LINE:COLUMN places, the exit status, standard input, --user, and files
# that cannot be read.
# Usage: spell_text_test.sh KXDICT SOURCE_DIR
set -euo pipefail
kxdict=$(realpath "$1")
src=$(realpath "$2")
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kxspelltext.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$kxdict" init "$tmp/dict" "$src/data/demo-words.txt" >/dev/null
export KELVX=$tmp/dict

# The oracle: each line's unknown words, once a line, in order. Words are ASCII here: the
# lines of the texts holding other characters are left out of both readings.
oracle() {
  LC_ALL=C awk -v list="$src/data/demo-words.txt" '
    function known(w,   n, i, parts) {
      w = toupper(w)
      if (length(w) > 35) w = substr(w, 1, 35)
      if (w in dict) return 1
      if (index(w, "-") == 0) return 0
      n = split(w, parts, "-")
      for (i = 1; i <= n; i++) if (!(parts[i] in dict)) return 0
      return 1
    }
    BEGIN { while ((getline w < list) > 0) { sub(/\r$/, "", w); dict[toupper(w)] = 1 } }
    {
      line = $0
      split("", seen)
      while (match(line, /[A-Za-z]+([-'"'"'][A-Za-z]+)*/)) {
        w = substr(line, RSTART, RLENGTH)
        line = substr(line, RSTART + RLENGTH)
        if (!known(w) && !(w in seen)) { seen[w] = 1; print w }
      }
    }' "$1"
}

for f in README.md man/kxdict.1 man/LEXIMEND.1; do
  LC_ALL=C grep -v "$(printf '[\200-\377]')" "$src/$f" >"$tmp/text" || true
  [ -s "$tmp/text" ] || fail "no ASCII lines in $f"
  oracle "$tmp/text" >"$tmp/want"
  rc=0
  "$kxdict" spell "$tmp/text" >"$tmp/got" || rc=$?
  [ "$rc" -eq 1 ] || fail "kxdict spell $f: exit status $rc, want 1 (it has unknown words)"
  diff "$tmp/want" "$tmp/got" >"$tmp/diff" || { head -20 "$tmp/diff"; fail "kxdict spell $f differs from the oracle"; }
  [ "$(wc -l <"$tmp/got")" -gt 20 ] || fail "kxdict spell $f: too few unknown words to tell anything"
  # -n: each place points at its word (ASCII lines: a column is a byte).
  "$kxdict" spell -n "$tmp/text" >"$tmp/places" || true
  [ "$(wc -l <"$tmp/places")" -eq "$(wc -l <"$tmp/got")" ] || fail "-n gives another number of lines"
  LC_ALL=C awk -v name="$tmp/text" 'NR == FNR { text[FNR] = $0; next }
    {
      n = split($0, f, ":")
      word = substr(f[4], 2)
      if (f[1] != name || substr(text[f[2]], f[3], length(word)) != word) { print; bad = 1; exit }
    }
    END { exit bad }' "$tmp/text" "$tmp/places" || fail "-n: a place in $f does not point at its word"
  # The same text on standard input, named "-".
  { "$kxdict" spell <"$tmp/text" || true; } | cmp -s - "$tmp/got" || fail "standard input reads otherwise than the file"
done

# Known words only: exit status 0, nothing written; the case of a word does not matter.
printf 'Abbot ABBOT abbot\n' >"$tmp/known"
out=$("$kxdict" spell "$tmp/known") || fail "a text of known words: exit status $?"
[ -z "$out" ] || fail "a text of known words gave: $out"
# A word of the user's personal dictionary is known with --user only.
printf 'zyzzyva\n' >"$tmp/owl.txt"
"$kxdict" user add "Night Owl" "$tmp/owl.txt" >/dev/null
printf 'abbot zyzzyva\n' >"$tmp/owl-text"
[ "$("$kxdict" spell "$tmp/owl-text" || true)" = zyzzyva ] || fail "zyzzyva known without --user"
"$kxdict" spell --user "Night Owl" "$tmp/owl-text" >/dev/null || fail "zyzzyva unknown with --user"
rc=0; "$kxdict" spell --user "Nobody Here" "$tmp/owl-text" 2>"$tmp/err" || rc=$?
[ "$rc" -eq 2 ] && grep -q "not listed" "$tmp/err" || fail "an unlisted user: status $rc, $(cat "$tmp/err")"
# A missing file and a directory: named, exit status 2, the other files still checked.
rc=0; "$kxdict" spell "$tmp/none" "$tmp" "$tmp/owl-text" >"$tmp/out" 2>"$tmp/err" || rc=$?
[ "$rc" -eq 2 ] || fail "unreadable files: exit status $rc"
grep -q "cannot read '$tmp/none'" "$tmp/err" && grep -q "cannot read '$tmp'" "$tmp/err" ||
  fail "unreadable files not named: $(cat "$tmp/err")"
[ "$(cat "$tmp/out")" = zyzzyva ] || fail "the readable file was not checked"
# A Latin-1 text read as UTF-8 is named; with --encoding latin1 its words are read.
printf 'abbot caf\xe9\n' >"$tmp/latin1"
rc=0; "$kxdict" spell "$tmp/latin1" >/dev/null 2>"$tmp/err" || rc=$?
[ "$rc" -eq 2 ] && grep -q "line 1 is not valid UTF-8" "$tmp/err" || fail "Latin-1 as UTF-8: $rc $(cat "$tmp/err")"
[ "$("$kxdict" spell --encoding latin1 "$tmp/latin1" || true)" = "café" ] || fail "--encoding latin1"
echo "kxdict spell on real texts: all checks passed"
