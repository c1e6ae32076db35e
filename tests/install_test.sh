#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it from there: the three programs
# and kxspell run, kxdict init finds the installed demo word list, kxdict links no ncursesw, each
# manual page renders without a warning, and the manual page and the bash completion
# name every command that 'kxdict --help' lists.
# Usage: install_test.sh BUILD_DIR. Exit 77 (skipped) when man and groff are both missing,
# after every other check has passed.
set -euo pipefail
build=$1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kxinstall.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
for p in LEXIMEND LexOrder kxdict kxspell; do
  [ -x "$prefix/bin/$p" ] || fail "no bin/$p"
  [ -f "$prefix/share/man/man1/$p.1" ] || fail "no share/man/man1/$p.1"
done
completion=$prefix/share/bash-completion/completions/kxdict
[ -f "$completion" ] || fail "no bash completion"

# The installed programs, away from the source and build trees.
cd "$tmp"
"$prefix/bin/kxdict" init "$tmp/dict" >/dev/null || fail "installed kxdict init"
KELVX=$tmp/dict "$prefix/bin/kxdict" verify >/dev/null || fail "installed kxdict verify"
KELVX=$tmp/dict "$prefix/bin/LexOrder" </dev/null >/dev/null || fail "installed LexOrder"
[ -f "$tmp/dict/KX_IDX.BAK" ] || fail "LexOrder left no backup"
"$prefix/bin/LEXIMEND" --version | grep -q 'Dictionary Editor' || fail "LEXIMEND --version"
# The spell checker from the prefix: the pipe's version line and answers, kxdict spell.
"$prefix/bin/kxspell" -v | grep -q '^@(#) International Ispell Version 3' || fail "kxspell -v"
got=$(printf '^abbot abbbot\n' | KELVX=$tmp/dict "$prefix/bin/kxspell" -a | sed -n 2,3p)
[ "$got" = $'*\n& abbbot 1 7: abbot' ] || fail "installed kxspell -a answers: $got"
got=$(printf 'abbot abbbot\n' | KELVX=$tmp/dict "$prefix/bin/kxdict" spell || true)
[ "$got" = abbbot ] || fail "installed kxdict spell: $got"

if command -v ldd >/dev/null; then
  if ldd "$prefix/bin/kxdict" | grep -qi ncurses; then fail "kxdict links ncurses"; fi
fi

# The commands kxdict lists.
commands=$("$prefix/bin/kxdict" --help | awk '/^Commands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } on && /^$/ { on = 0 }' | sort -u)
[ -n "$commands" ] || fail "no commands in kxdict --help"

# The completion offers each of them, and each option a command's help names.
offered=$(bash -c '
  source "$1"
  COMP_WORDS=(kxdict ""); COMP_CWORD=1; COMPREPLY=(); _kxdict; printf "%s\n" "${COMPREPLY[@]}"' _ "$completion")
for c in $commands; do
  grep -qx "$c" <<<"$offered" || fail "completion lacks the command $c"
  for o in $("$prefix/bin/kxdict" "$c" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    [ "$o" = --help ] && continue
    got=$(bash -c '
      source "$1"; shift
      COMP_WORDS=(kxdict "$@"); COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 )); COMPREPLY=(); _kxdict
      printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$c" "--")
    if [ "$c" = user ]; then
      got=$got$'\n'$(bash -c '
        source "$1"
        for s in add list export promote; do
          COMP_WORDS=(kxdict user $s --); COMP_CWORD=3; COMPREPLY=(); _kxdict; printf "%s\n" "${COMPREPLY[@]}"
        done' _ "$completion")
    fi
    grep -qx -- "$o" <<<"$got" || fail "completion of $c lacks $o"
  done
done

# The manual pages.
page=$prefix/share/man/man1
for c in $commands; do
  grep -q "^\.B $c\b" "$page/kxdict.1" || fail "kxdict.1 does not describe $c"
done
if command -v man >/dev/null; then
  for p in LEXIMEND LexOrder kxdict kxspell; do
    out=$(MANWIDTH=80 man -l --warnings=w "$page/$p.1" 2>"$tmp/warn") || fail "man -l $p.1"
    [ ! -s "$tmp/warn" ] || { cat "$tmp/warn" >&2; fail "man -l $p.1 warns"; }
    grep -q '^NAME' <<<"$out" || fail "man -l $p.1 shows no NAME"
    grep -q "^ *$p " <<<"$out" || fail "man -l $p.1 does not name $p"
  done
elif command -v groff >/dev/null; then
  for p in LEXIMEND LexOrder kxdict kxspell; do
    groff -ww -man -z "$page/$p.1" 2>"$tmp/warn" || fail "groff $p.1"
    [ ! -s "$tmp/warn" ] || { cat "$tmp/warn" >&2; fail "groff $p.1 warns"; }
  done
else
  echo "man and groff missing: the pages were not rendered" >&2
  exit 77
fi
echo "install: ok"
