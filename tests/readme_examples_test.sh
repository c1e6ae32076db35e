#!/usr/bin/env bash
# The README's kxdict examples, run in order as printed, and their output compared with
# the lines shown under each command. The examples live in the sections "kxdict" and
# "Spell checking" up to "Enchant" (which needs the provider installed); they work in
# /tmp/kelvx with HOME=/tmp/kelvx/home, which stand here for a scratch directory (the
# DOS forms C:\TMP\KELVX\... in the output too). A block of ```sh is run line by line,
# its output not shown (and standard error must stay empty); in a block of ``` each line "$ COMMAND" is run, and the lines after it up
# to the next "$ " line are what it must write (standard output and error together, as a
# terminal shows them). A block that starts with cmake (the install), and a transcript
# abridged by a line "...", are passed over.
# Usage: readme_examples_test.sh README.md kxdict LexOrder LEXIMEND kxspell
set -u
readme=$(readlink -f "$1")
path=""
for p in "${@:2}"; do path=$path$(dirname "$(readlink -f "$p")"):; done
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kxreadme.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export LC_ALL=C.UTF-8
# The examples use hunspell, aspell's English dictionary and Debian's word list.
for c in hunspell aspell; do
  command -v "$c" >/dev/null || { echo "$c not found: skipped"; exit 77; }
done
aspell dump dicts 2>/dev/null | grep -qx en || { echo "no English dictionary of aspell: skipped"; exit 77; }
[ -f /usr/share/dict/american-english ] || { echo "no /usr/share/dict/american-english: skipped"; exit 77; }

place=$tmp/kelvx
dos=$(printf 'C:%s' "$place" | tr '/a-z' '\\A-Z')
# The examples with the scratch directory in the place of /tmp/kelvx.
sed -n '/^## kxdict$/,/^### Enchant$/p' "$readme" |
  sed -e "s|/tmp/kelvx|$place|g" -e "s|C:\\\\TMP\\\\KELVX|$(printf '%s' "$dos" | sed 's/\\/\\\\/g')|g" >"$tmp/examples"
[ -s "$tmp/examples" ] || { echo "FAIL: no section kxdict in $readme"; exit 1; }

# The script: each command in the shell itself (an export or a cd stays), its output in a
# file of its own; the expected output beside it. A block is taken whole when it ends.
mkdir "$tmp/out" "$tmp/want"
n=0
emit_block() {  # the kind, then the lines of one block
  local kind=$1 line current=0
  shift
  # The install (cmake ...) is passed over, and so is a transcript abridged by a line
  # "..." (of a state the examples do not make, such as a rebuild killed half-way).
  [[ ${1:-} == cmake* || ${1:-} == '$ cmake'* ]] && return
  for line in "$@"; do [ "$line" = ... ] && return; done
  for line in "$@"; do
    case $kind in
      sh) [ -n "$line" ] && printf '{ %s\n} >/dev/null\n' "$line" ;;
      example)
        if [[ $line == '$ '* ]]; then
          n=$((n + 1))
          current=$n
          printf '%s\n' "${line#\$ }" >"$tmp/want/$n.cmd"
          : >"$tmp/want/$n"
          printf '{ %s\n} >%s 2>&1\n' "${line#\$ }" "$tmp/out/$n"
        elif [ "$current" -gt 0 ]; then  # (a block of output alone shows no command)
          printf '%s\n' "$line" >>"$tmp/want/$n"
        fi
        ;;
    esac
  done
}
{
  echo "cd '$tmp' || exit 1"
  kind="" block=()
  while IFS= read -r line; do
    if [[ $line == '```'* ]]; then
      if [ -z "$kind" ]; then
        kind=${line#'```'}
        [ -n "$kind" ] || kind=example
        block=()
      else
        emit_block "$kind" "${block[@]}"
        kind=""
      fi
    elif [ -n "$kind" ]; then
      block+=("$line")
    fi
  done <"$tmp/examples"
} >"$tmp/script"
[ "$n" -gt 10 ] || { echo "FAIL: only $n examples found"; exit 1; }

(unset KELVX; export HOME=$place/home PATH=$path$PATH; bash "$tmp/script" >"$tmp/script.out" 2>&1)

FAILS=0
for i in $(seq 1 "$n"); do
  if ! cmp -s "$tmp/want/$i" "$tmp/out/$i"; then
    echo "FAIL: \$ $(cat "$tmp/want/$i.cmd")"
    diff "$tmp/want/$i" "$tmp/out/$i" | sed 's/^/    /' | head -20
    FAILS=$((FAILS + 1))
  fi
done
if [ -s "$tmp/script.out" ]; then
  echo "FAIL: the commands of the blocks that show no output wrote to standard error:"
  sed 's/^/    /' "$tmp/script.out" | head -20
  FAILS=$((FAILS + 1))
fi
[ "$FAILS" -eq 0 ] && { echo "all $n examples as printed"; exit 0; }
echo "$FAILS of $n examples differ"
exit 1
