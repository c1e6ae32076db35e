#!/usr/bin/env bash
# Emacs's ispell.el and flyspell on kxspell, with emacs --batch: ispell-word on a known and
# an unknown word, ispell-region, flyspell-buffer marking exactly the unknown words (word
# by word and through kxspell -l), a word added by kxdict add seen by the running process,
# and "i" saving a word into a user's personal dictionary that kxdict user export shows.
# Run twice: with ispell.el's defaults, and with the README's UTF-8 setting (café).
# Usage: spell_emacs_test.sh KXDICT KXSPELL. Exit 77 (skipped) when emacs is missing.
set -euo pipefail
kxdict=$(realpath "$1")
kxspell=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v emacs >/dev/null; then
  echo "SKIP: emacs is not installed (Debian: emacs-nox)"
  exit 77
fi
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kxemacs.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

for utf8 in 0 1; do
  rm -rf "$tmp/dict"
  printf '%s\n' hello world quick brown fox the over lazy dog jumps well known "don't" café >"$tmp/words.txt"
  printf 'zyzzyva\n' >"$tmp/owl.txt"
  "$kxdict" init "$tmp/dict" "$tmp/words.txt" >/dev/null
  KELVX=$tmp/dict "$kxdict" user add "Night Owl" "$tmp/owl.txt" >/dev/null
  (cd "$tmp" && KELVX=$tmp/dict KXSPELL=$kxspell KXDICT=$kxdict KX_UTF8=$utf8 \
    timeout 120 emacs -Q --batch -l "$here/spell/emacs_test.el" </dev/null) >"$tmp/out" 2>&1 || {
    cat "$tmp/out"
    echo "FAIL: the Emacs checks (KX_UTF8=$utf8)"
    exit 1
  }
  grep -E '^(ok|FAIL):' "$tmp/out"
done
echo "all Emacs checks passed"
