#!/usr/bin/env bash
# LEXIMEND and LexOrder on their command line: --help (-h) and --version (-V), before an
# optional "--", print and exit 0, anything else (after "--" too) is one line on
# standard error and exit 2; in every case nothing in the dictionary directory or the
# current directory changes (names, inodes, bytes), no rebuild starts, and (where strace
# can trace) no file of the dictionary is opened. A text that cannot be written (a full
# disk, a closed standard output) is exit 1 with one line on standard error; "--" alone
# runs the program; LEXIMEND without a terminal says so on standard error, also when
# only its standard output is no terminal. Every help text of the four programs (each
# kxdict command and user subcommand too) fits an 80-column terminal.
# Usage: program_args_test.sh LEXIMEND LexOrder kxdict kxspell
set -euo pipefail
leximend=$1 lexorder=$2 kxdict=$3 kxspell=$4
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kxargs.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

dict=$tmp/dict
"$kxdict" init "$dict" >/dev/null
# Backups from an earlier rebuild, and a word waiting in the unsorted area: a rebuild
# would change every file.
(cd "$tmp" && KELVX=$dict "$lexorder" </dev/null >/dev/null)
printf '\006QUOKKA' >>"$dict/KX_DIC.DAT"
mkdir "$tmp/work"

snapshot() {
  for f in "$dict"/* "$tmp/work"/*; do
    [ -e "$f" ] || continue
    echo "$f $(stat -c '%i %s' "$f") $(sha256sum <"$f")"
  done
}
before=$(snapshot)

tracing=0
if command -v strace >/dev/null && strace -f -o /dev/null true 2>/dev/null; then tracing=1; fi

# program|arguments|expected exit code
cases=(
  "--help|0" "-h|0" "--version|0" "-V|0" "--help --|0" "-V --|0"
  "x|2" "--bogus|2" "--help x|2" "--version --help|2" "-h -V|2" "-|2" "KX_DIC.IDX|2"
  "-- x|2" "-- --help|2" "-- -V|2" "-- --|2" "--help -- x|2" "-v|2"
)
for prog in "$leximend" "$lexorder"; do
  name=$(basename "$prog")
  for c in "${cases[@]}"; do
    args=${c%|*} want=${c##*|}
    # shellcheck disable=SC2086
    set -- $args
    rc=0
    (cd "$tmp/work" && KELVX=$dict "$prog" "$@" </dev/null >"$tmp/out" 2>"$tmp/err") || rc=$?
    [ "$rc" = "$want" ] || fail "$name $args: exit $rc, not $want"
    if [ "$want" = 0 ]; then
      [ -s "$tmp/out" ] || fail "$name $args: nothing printed"
      [ ! -s "$tmp/err" ] || fail "$name $args: wrote to stderr"
      case $args in
        --version* | -V*) [ "$(wc -l <"$tmp/out")" = 1 ] || fail "$name $args: not one line" ;;
        *)
          head -n 1 "$tmp/out" | grep -q "^Usage: $name" || fail "$name $args: no usage line"
          grep -q "^  -h, --help " "$tmp/out" && grep -q "^  -V, --version " "$tmp/out" ||
            fail "$name $args: -h and -V not listed"
          ;;
      esac
    else
      [ ! -s "$tmp/out" ] || fail "$name $args: wrote to stdout"
      [ "$(wc -l <"$tmp/err")" = 1 ] || fail "$name $args: not one line on stderr"
      grep -q "^$name: .*takes no arguments" "$tmp/err" || fail "$name $args: $(cat "$tmp/err")"
      # After "--" nothing is an option: the first argument after it is named as one.
      case $args in
        "-- "*) grep -q "^$name: unexpected argument '${args#-- }'" "$tmp/err" ||
          fail "$name $args: $(cat "$tmp/err")" ;;
      esac
    fi
    [ "$(snapshot)" = "$before" ] || fail "$name $args changed files"
    if [ "$tracing" = 1 ]; then
      (cd "$tmp/work" && KELVX=$dict strace -f -e trace=open,openat,creat -o "$tmp/trace" "$prog" "$@" </dev/null >/dev/null 2>&1) || true
      if grep -Eiq 'KELVX\.CFG|KX_DIC|KX_IDX|KX_DAT|KXUSRDIC|/dict' "$tmp/trace"; then
        grep -Ei 'KELVX\.CFG|KX_DIC|KX_IDX|KX_DAT|KXUSRDIC|/dict' "$tmp/trace" >&2
        fail "$name $args opened a file of the dictionary"
      fi
    fi
  done
done

# A text that cannot be written: exit 1, one line on standard error, nothing changed.
# (>/dev/full: the disk is full; >&-: standard output closed.)
for prog in "$leximend" "$lexorder"; do
  name=$(basename "$prog")
  for c in "--help|/dev/full|No space left on device" "-V|/dev/full|No space left on device" \
           "--version|-|Bad file descriptor" "-h|-|Bad file descriptor"; do
    IFS='|' read -r arg to why <<<"$c"
    rc=0
    if [ "$to" = - ]; then
      (cd "$tmp/work" && KELVX=$dict "$prog" "$arg" </dev/null 2>"$tmp/err" >&-) || rc=$?
    else
      (cd "$tmp/work" && KELVX=$dict "$prog" "$arg" </dev/null 2>"$tmp/err" >"$to") || rc=$?
    fi
    [ "$rc" = 1 ] || fail "$name $arg >$to: exit $rc, not 1"
    [ "$(cat "$tmp/err")" = "$name: cannot write the standard output: $why" ] ||
      fail "$name $arg >$to said: [$(head -c 300 "$tmp/err")]"
  done
done
[ "$(snapshot)" = "$before" ] || fail "an output that cannot be written changed files"

# "--" alone: the program runs. LexOrder rebuilds (another dictionary); LEXIMEND,
# without a terminal, says so in its one line on standard error and ends with 1.
"$kxdict" init "$tmp/other" >/dev/null
cp "$tmp/other/KX_DIC.DAT" "$tmp/other.dat"
rc=0
(cd "$tmp/work" && KELVX=$tmp/other "$lexorder" -- </dev/null >"$tmp/out" 2>"$tmp/err") || rc=$?
[ "$rc" = 0 ] || fail "LexOrder --: exit $rc, not 0 [$(head -c 300 "$tmp/err")]"
grep -q "New dictionary datafiles created" "$tmp/out" || fail "LexOrder --: no rebuild"
cmp -s "$tmp/other.dat" "$tmp/other/KX_DAT.BAK" || fail "LexOrder --: the old pair is not the backup"
needs="LEXIMEND needs a terminal: run it with its input and output on a terminal."
rc=0
(cd "$tmp/work" && KELVX=$dict "$leximend" -- </dev/null >"$tmp/out" 2>"$tmp/err") || rc=$?
[ "$rc" = 1 ] && [ ! -s "$tmp/out" ] && [ "$(cat "$tmp/err")" = "$needs" ] ||
  fail "LEXIMEND -- without a terminal: exit $rc, [$(cat "$tmp/out")] [$(cat "$tmp/err")]"

# LEXIMEND on a terminal whose output goes elsewhere (>/dev/null): the line goes to
# standard error, where the user sees it, and the status is 1. script(1) gives the
# terminal; without it this is not tried.
if command -v script >/dev/null && script -qec true /dev/null </dev/null >/dev/null 2>&1; then
  rc=0
  KELVX=$dict script -qec "'$leximend' >/dev/null 2>'$tmp/err'" /dev/null </dev/null >"$tmp/tty" 2>&1 || rc=$?
  [ "$rc" = 1 ] || fail "LEXIMEND >/dev/null on a terminal: exit $rc, not 1"
  [ "$(cat "$tmp/err")" = "$needs" ] || fail "LEXIMEND >/dev/null on a terminal said: [$(cat "$tmp/err")]"
  [ "$(snapshot)" = "$before" ] || fail "LEXIMEND >/dev/null changed files"
  script_note=yes
else
  script_note="no script(1): LEXIMEND >/dev/null on a terminal not tried"
fi
# Every help text fits an 80-column terminal: no line wider than 80 characters (not
# bytes: the locale is UTF-8) and no tab, whose width the terminal decides. The kxdict
# commands and user subcommands are those its own help lists, so a new one is checked too.
export LC_ALL=C.UTF-8
probe="é"
[ "${#probe}" = 1 ] || fail "the shell does not count characters in C.UTF-8"
wide=()
check_width() {  # LABEL COMMAND...: the text COMMAND writes, each line at most 80 wide
  local label=$1 line n=0
  shift
  "$@" </dev/null >"$tmp/help" 2>&1 || fail "$label: exit $?"
  while IFS= read -r line || [ -n "$line" ]; do
    n=$((n + 1))
    if [ "${#line}" -gt 80 ] || [[ $line == *$'\t'* ]]; then
      wide+=("$label, line $n (${#line} characters): $line")
    fi
  done <"$tmp/help"
  [ "$n" -gt 0 ] || fail "$label: no text"
}
# (kxspell's version line is ispell's, as Emacs reads it, and is left as it is.)
for prog in "$leximend" "$lexorder" "$kxspell" "$kxdict"; do
  for o in --help -h; do check_width "$(basename "$prog") $o" "$prog" "$o"; done
done
check_width "kxdict help" "$kxdict" help
"$kxdict" --help >"$tmp/list"
mapfile -t commands < <(sed -n '/^Commands:$/,/^$/s/^  \([a-z]\+\) .*/\1/p' "$tmp/list" | sort -u)
mapfile -t subcommands < <(sed -n 's/^  user \([a-z]\+\) .*/\1/p' "$tmp/list")
[ "${#commands[@]}" -ge 15 ] && [ "${#subcommands[@]}" = 4 ] ||
  fail "kxdict --help lists commands [${commands[*]}] and user subcommands [${subcommands[*]}]"
for c in "${commands[@]}"; do
  check_width "kxdict $c --help" "$kxdict" "$c" --help
  check_width "kxdict help $c" "$kxdict" help "$c"
done
for c in "${subcommands[@]}"; do check_width "kxdict user $c --help" "$kxdict" user "$c" --help; done
if [ "${#wide[@]}" -gt 0 ]; then
  printf '%s\n' "${wide[@]}" >&2
  fail "${#wide[@]} lines of help texts are wider than 80 columns"
fi

echo "program arguments: ok (strace: $tracing; script: $script_note)"
