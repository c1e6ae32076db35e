#!/usr/bin/env bash
# The Enchant provider through Enchant's own programs: installed into a temporary prefix,
# the installed module is put into Enchant's folder (the only place Debian's Enchant loads
# providers from) for the test and removed after it. enchant-lsmod-2 lists the
# dictionaries, enchant-2 -l and -a check texts, suggest, accept words for the session and
# add them to a user's personal dictionary (kxdict user export shows them), a long
# session sees a word that kxdict adds meanwhile, a word added while another program
# holds the dictionary is written later, a dictionary that cannot be opened is an error
# given to Enchant (never another dictionary in its place), a client uses Enchant from
# eight threads at once, a damaged pair does no harm, and a FIFO or a directory in the
# configuration file's place is not waited for.
# Usage: enchant_test.sh BUILD_DIR KXDICT THREADS MODULE_DIR. Exit 77 (skipped) where
# enchant-2 is missing or Enchant's folder cannot be written (not root).
set -euo pipefail
build=$1
KXDICT=$(readlink -f "$2")
THREADS=$(readlink -f "$3")
moddir=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "skipped: $*" >&2; exit 77; }

command -v enchant-2 >/dev/null && command -v enchant-lsmod-2 >/dev/null ||
  skip "enchant-2 or enchant-lsmod-2 is missing (Debian: enchant-2)"
[ -d "$moddir" ] || skip "Enchant's provider folder $moddir is missing"
[ -w "$moddir" ] || skip "Enchant loads providers only from $moddir, which this user cannot write (run as root)"
for other in "$moddir"/enchant_kelvaxion*.so; do
  [ -e "$other" ] || continue
  case $other in *_test_*.so) continue ;; esac
  skip "an installed $other would answer in the place of the provider under test"
done
# Copies that a killed run of this test left behind.
for old in "$moddir"/enchant_kelvaxion_test_*.so; do
  [ -e "$old" ] || continue
  pid=${old##*_test_}; pid=${pid%.so}
  kill -0 "$pid" 2>/dev/null || rm -f "$old"
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kxenchant.XXXXXX")
module=$moddir/enchant_kelvaxion_test_$$.so
holder=
cleanup() {
  rm -f "$module"
  [ -z "$holder" ] || release
  rm -rf "$tmp"
}
trap cleanup EXIT

# The installed provider (and its manual page).
prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >"$tmp/install.out"
installed=$prefix/lib/enchant-2/enchant_kelvaxion.so
[ -f "$installed" ] || fail "cmake --install put no lib/enchant-2/enchant_kelvaxion.so"
grep -q "Enchant loads providers only from $moddir" "$tmp/install.out" ||
  fail "the install does not say where Enchant loads providers from"
[ -f "$prefix/share/man/man5/kelvaxion.conf.5" ] || fail "no share/man/man5/kelvaxion.conf.5"
if command -v man >/dev/null; then
  page=$(MANWIDTH=80 man -l --warnings=w "$prefix/share/man/man5/kelvaxion.conf.5" 2>"$tmp/warn") ||
    fail "man -l kelvaxion.conf.5"
  [ ! -s "$tmp/warn" ] || { cat "$tmp/warn" >&2; fail "man -l kelvaxion.conf.5 warns"; }
  grep -q 'enchant-2 -a -d kelvaxion' <<<"$page" || fail "the manual page shows no enchant-2 example"
fi
exported=$(nm -D --defined-only "$installed" | awk '{ print $3 }')
[ "$exported" = init_enchant_provider ] || fail "the module exports more than its entry point: $exported"
cp "$installed" "$module"

# A provider built with the address sanitizer needs its runtime loaded first (with the
# C++ runtime, whose exceptions it intercepts) in Enchant's programs, which have neither.
preload=
if ldd "$installed" | grep -q 'libasan\.so'; then
  for lib in libasan libstdc++; do
    path=$(ldd "$installed" | awk -v l="$lib" 'index($1, l ".so") == 1 { print $3 }')
    [ -n "$path" ] || fail "no $lib path in ldd's output"
    preload="$preload $path"
  done
fi
n=0
# Runs an Enchant program with the provider: its standard error goes to $tmp/err.N, which
# must hold no sanitizer report (run it outside a subshell for $n to count).
en() {
  n=$((n + 1))
  local rc=0
  LD_PRELOAD=${preload# } "$@" 2>"$tmp/err.$n" || rc=$?
  if grep -Eq 'ERROR: (Address|Leak)Sanitizer|runtime error|Error loading plugin' "$tmp/err.$n"; then
    cat "$tmp/err.$n" >&2
    fail "$* reported an error of the provider"
  fi
  return $rc
}

# Two dictionaries of the same words, the first with a user.
printf '%s\n' the cat sat on hello world well known éclair "don't" and >"$tmp/words.txt"
main=$tmp/main
other=$tmp/other
"$KXDICT" init "$main" "$tmp/words.txt" >/dev/null
"$KXDICT" init "$other" "$tmp/words.txt" >/dev/null
KELVX=$main "$KXDICT" user add "Night Owl" >/dev/null
export ENCHANT_CONFIG_DIR=$tmp/conf HOME=$tmp/home KELVX=$main
mkdir -p "$ENCHANT_CONFIG_DIR" "$HOME/dicts" "$tmp/elsewhere"
ln -s "$other" "$HOME/dicts/other"
cat >"$ENCHANT_CONFIG_DIR/kelvaxion.conf" <<EOF
# The Kelvaxion dictionaries of this test.
kelvaxion  -  Night Owl
kxplain    ~/dicts/other
kxnouser   "$other"   Nobody
kelvaxion_gone  $tmp/nothing
kxrelative dicts/other
EOF
cd "$tmp/elsewhere"

# enchant-lsmod-2: the dictionaries that can be served, and no others.
en enchant-lsmod-2 -list-dicts >"$tmp/list" || fail "enchant-lsmod-2 -list-dicts"
got=$(grep '(kelvaxion)$' "$tmp/list" || true)
want=$'kelvaxion (kelvaxion)\nkxnouser (kelvaxion)\nkxplain (kelvaxion)'
[ "$got" = "$want" ] || fail "list-dicts gave '$got', not '$want'"
got=$(KELVX= en enchant-lsmod-2 -list-dicts | grep '(kelvaxion)$' || true)
[ "$got" = $'kxnouser (kelvaxion)\nkxplain (kelvaxion)' ] ||
  fail "without a KELVX.CFG to find, list-dicts gave '$got'"
got=$(en enchant-lsmod-2 -lang kelvaxion) || fail "enchant-lsmod-2 -lang kelvaxion"
[ "$got" = "kelvaxion (kelvaxion)" ] || fail "-lang kelvaxion gave '$got'"

# Dictionaries that cannot be opened: the reason reaches Enchant, and Enchant's fall-back
# from kelvaxion_gone to kelvaxion does not quietly give the other dictionary.
for c in "kxnouser|Kelvaxion dictionary kxnouser: 'Nobody' is not listed in " \
         "kelvaxion_gone|Kelvaxion dictionary kelvaxion_GONE: no KELVX.CFG" \
         "kxrelative|line 6: the directory dicts/other is not an absolute path"; do
  tag=${c%%|*} want=${c#*|}
  if en enchant-lsmod-2 -lang "$tag" >"$tmp/out"; then fail "-lang $tag served '$(cat "$tmp/out")'"; fi
  grep -qF "$want" "$tmp/err.$n" || { cat "$tmp/err.$n" >&2; fail "-lang $tag: no '$want'"; }
done
if echo hello | en enchant-2 -a -d kelvaxion_gone >/dev/null; then fail "enchant-2 -a -d kelvaxion_gone"; fi

# enchant-2 -l: the unknown words, split by the checker's rule, not Enchant's (1984 is
# no word, cat123 is cat; the typographic apostrophe is the apostrophe; ÉCLAIR is found
# as éclair).
cat >"$tmp/text" <<'EOF'
Teh cat sat on the wrld, 1984.
well-known ÉCLAIR, éclair and don’t: -hello- 'world' cat123
naïve Łódź
EOF
got=$(en enchant-2 -l -d kelvaxion <"$tmp/text") || fail "enchant-2 -l"
[ "$got" = $'Teh\nwrld\nnaïve\nŁódź' ] || fail "enchant-2 -l gave '$got'"

# enchant-2 -a: answers, suggestions in the case of the word, words for the session and
# for the personal dictionary.
printf '%s\n' 'hello wrld' '^Teh cat' '@zyzzyva' 'zyzzyva' '*Numbat' 'numbat' '&Quoll' 'quoll' \
  >"$tmp/pipe.in"
en enchant-2 -a -d kelvaxion <"$tmp/pipe.in" >"$tmp/pipe.out" || fail "enchant-2 -a"
grep -q '^@(#) International Ispell Version' "$tmp/pipe.out" || fail "enchant-2 -a: no banner"
got=$(tail -n +2 "$tmp/pipe.out")
want=$'*\n& wrld 1 6: world\n\n& Teh 1 1: The\n*\n\n*\n\n*\n\n*'
[ "$got" = "$want" ] || fail "enchant-2 -a gave '$got'"
got=$(KELVX=$main "$KXDICT" user export "Night Owl")
[ "$got" = $'NUMBAT\nQUOLL' ] || fail "the personal dictionary holds '$got', not NUMBAT and QUOLL"

# Without a user: a word added is known for the session and kept by Enchant's own word
# list; the Kelvaxion files do not change.
before=$(KELVX=$other "$KXDICT" export | md5sum)
got=$(printf '*Wombat\nwombat\n' | en enchant-2 -a -d kxplain | tail -n +2)
[ "$got" = '*' ] || fail "kxplain: an added word gave '$got'"
[ "$(KELVX=$other "$KXDICT" export | md5sum)" = "$before" ] || fail "kxplain: the dictionary changed"
grep -qx Wombat "$ENCHANT_CONFIG_DIR/kxplain.dic" || fail "kxplain: Enchant's word list lacks Wombat"
[ ! -e "$other/OWL.NIG" ] || fail "kxplain: a personal file was made"

# A long session: a word kxdict adds meanwhile is known once the pair changed; words
# added while a program named LEXIMEND holds the dictionary are written afterwards, at a
# later addition, at a check five seconds on, or when the session ends.
coproc EN { LD_PRELOAD=${preload# } enchant-2 -a -d kelvaxion 2>"$tmp/err.session"; }
ask() {  # ask LINE: the answer lines up to the empty one
  printf '%s\n' "$1" >&"${EN[1]}"
  local line out=
  while IFS= read -r -t 20 line <&"${EN[0]}"; do
    [ -z "$line" ] && { printf '%s' "$out"; return 0; }
    out=$out$line$'\n'
  done
  fail "no answer to '$1' (got '$out')"
}
tell() { printf '%s\n' "$1" >&"${EN[1]}"; }  # a command line, which has no answer
IFS= read -r -t 20 banner <&"${EN[0]}" || fail "the session gave no banner"
[[ $banner == '@(#) International Ispell'* ]] || fail "the session's banner is '$banner'"
got=$(ask quokka)
[[ $got == '& quokka '* || $got == '# quokka '* ]] || fail "quokka before it was added: '$got'"
KELVX=$main "$KXDICT" add quokka >/dev/null
sleep 1.2
[ "$(ask quokka)" = '*' ] || fail "quokka is not known after kxdict add"

hold() {
  cp "$(command -v flock)" "$tmp/LEXIMEND"
  # -o: the lock stays with the holder itself, not with its sleep.
  "$tmp/LEXIMEND" -o -x "$main" sleep 600 </dev/null >/dev/null 2>&1 &
  holder=$!
  for _ in $(seq 100); do
    flock -n "$main" true 2>/dev/null || return 0
    sleep 0.05
  done
  fail "the lock was never held"
}
release() {
  local child
  child=$(cat "/proc/$holder/task/$holder/children" 2>/dev/null || true)
  kill "$holder" $child 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
  holder=
}
personal() { KELVX=$main "$KXDICT" user export "Night Owl" | tr '\n' ' '; }

hold
tell '*bilby'
[ "$(ask bilby)" = '*' ] || fail "bilby is not known for the session while the dictionary is held"
release
[ "$(personal)" = 'NUMBAT QUOLL ' ] || fail "bilby was written while the dictionary was held: $(personal)"
tell '*dingo'
[ "$(ask hello)" = '*' ] || fail "hello"
[ "$(personal)" = 'NUMBAT QUOLL BILBY DINGO ' ] || fail "after the next addition: $(personal)"
hold
tell '*kowari'
[ "$(ask hello)" = '*' ] || fail "hello"
release
sleep 5.2
[ "$(ask hello)" = '*' ] || fail "hello"
[ "$(personal)" = 'NUMBAT QUOLL BILBY DINGO KOWARI ' ] || fail "at a check 5 s on: $(personal)"
hold
tell '*mulgara'
[ "$(ask hello)" = '*' ] || fail "hello"
release
exec {EN[1]}>&-
wait "$EN_PID" || fail "the session ended with $?"
if grep -Eq 'Sanitizer|runtime error' "$tmp/err.session"; then cat "$tmp/err.session" >&2; fail "the session"; fi
[ "$(personal)" = 'NUMBAT QUOLL BILBY DINGO KOWARI MULGARA ' ] || fail "at the session's end: $(personal)"

# Eight threads with a broker each, on two dictionaries, while a word is added to both.
"$THREADS" kelvaxion kxplain potoroo >"$tmp/threads.out" 2>&1 &
threads=$!
sleep 1.5
KELVX=$main "$KXDICT" add potoroo >/dev/null
KELVX=$other "$KXDICT" add potoroo >/dev/null
wait "$threads" || { cat "$tmp/threads.out" >&2; fail "the threads"; }

# A damaged pair (a random index, a data file cut short) is read without harm: the
# words that can be reached are there, and the program goes on.
"$KXDICT" init "$tmp/damaged" /usr/share/dict/words >/dev/null 2>&1 ||
  "$KXDICT" init "$tmp/damaged" "$tmp/words.txt" >/dev/null
size=$(stat -c %s "$tmp/damaged/KX_DIC.DAT")
truncate -s $((size / 2 + 3)) "$tmp/damaged/KX_DIC.DAT"
head -c 70304 /dev/urandom >"$tmp/damaged/KX_DIC.IDX"
echo "kxdamaged $tmp/damaged" >>"$ENCHANT_CONFIG_DIR/kelvaxion.conf"
got=$(printf 'zebra hello\n' | en enchant-2 -a -d kxdamaged | sed -n 2p) || fail "the damaged pair"
[[ $got == '*' || $got == '& '* || $got == '# '* ]] || fail "the damaged pair gave '$got'"

# The configuration file a FIFO or a directory: not waited for, and kelvaxion still served.
for kind in fifo dir; do
  rm -f "$ENCHANT_CONFIG_DIR/kelvaxion.conf"
  if [ $kind = fifo ]; then mkfifo "$ENCHANT_CONFIG_DIR/kelvaxion.conf"; else mkdir "$ENCHANT_CONFIG_DIR/kelvaxion.conf"; fi
  timeout 60 env LD_PRELOAD="${preload# }" enchant-lsmod-2 -list-dicts >"$tmp/list" 2>"$tmp/err.$kind" ||
    fail "list-dicts with a $kind for kelvaxion.conf"
  got=$(grep '(kelvaxion)$' "$tmp/list" || true)
  [ "$got" = 'kelvaxion (kelvaxion)' ] || fail "with a $kind for kelvaxion.conf, list-dicts gave '$got'"
  rm -rf "$ENCHANT_CONFIG_DIR/kelvaxion.conf"
done
echo "enchant: ok"
