#!/usr/bin/env bash
# LEXIMEND and LexOrder on their command line: --help and --version print and exit 0,
# anything else is one line on standard error and exit 2; in every case nothing in the
# dictionary directory or the current directory changes (names, inodes, bytes), no
# rebuild starts, and (where strace can trace) no file of the dictionary is opened.
# Usage: program_args_test.sh LEXIMEND LexOrder kxdict
set -euo pipefail
leximend=$1 lexorder=$2 kxdict=$3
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
  "--help|0" "-h|0" "--version|0"
  "x|2" "--bogus|2" "--help x|2" "--version --help|2" "-|2" "KX_DIC.IDX|2"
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
        --version) [ "$(wc -l <"$tmp/out")" = 1 ] || fail "$name --version: not one line" ;;
        *) head -n 1 "$tmp/out" | grep -q "^Usage: $name" || fail "$name $args: no usage line" ;;
      esac
    else
      [ ! -s "$tmp/out" ] || fail "$name $args: wrote to stdout"
      [ "$(wc -l <"$tmp/err")" = 1 ] || fail "$name $args: not one line on stderr"
      grep -q "^$name: .*takes no arguments" "$tmp/err" || fail "$name $args: $(cat "$tmp/err")"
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
echo "program arguments: ok (strace: $tracing)"
