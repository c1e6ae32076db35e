#!/usr/bin/env bash
# kxdict as a script uses it, on the real program and the real clients: exit statuses
# that tell the truth (0, 1 or 2 only; a lookup's 1 only for "not found"; a failed file
# operation and an exhausted heap named in one line; closed standard descriptors), a dictionary copied with
# cp -a or moved with mv and made its own by relocate (killed at every system call:
# KELVX.CFG old or new), the KELVX warnings, word lists in ('-', encodings as iconv names
# them, hunspell and aspell lists) and out (hunspell -d and aspell --personal load what
# export writes, --sorted as LC_ALL=C sort), diff as comm -3, and the conventions (-V,
# -h, help COMMAND, --quiet, user list's note on dot files).
# Usage: kxdict_cli_test.sh kxdict LexOrder
set -u
kxdict=$(readlink -f "$1") lexorder=$(readlink -f "$2")
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kxcli.XXXXXX")
trap 'chmod -R u+rwx "$tmp" 2>/dev/null; rm -rf "$tmp"' EXIT
export LC_ALL=C.UTF-8
# The sanitized build's leak check does not work under strace.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
unset KELVX
FAILS=0
notes=()
fail() {
  echo "FAIL: $*"
  FAILS=$((FAILS + 1))
}
cd "$tmp"
dos_dir() { printf 'C:%s\\' "$(printf '%s' "$1" | tr '/a-z' '\\A-Z')"; }

# kx [ENV=VALUE...] -- ARGS...: kxdict from $tmp with standard input from $tmp/in; sets
# RC, OUT and ERR.
: >"$tmp/in"
kx() {
  local envs=()
  while [ "$1" != -- ]; do envs+=("$1"); shift; done
  shift
  RC=0
  env "${envs[@]}" "$kxdict" "$@" <"$tmp/in" >"$tmp/out" 2>"$tmp/err" || RC=$?
  OUT=$(cat "$tmp/out") ERR=$(cat "$tmp/err")
}
# expect LABEL RC [TEXT_IN_ERR]: the last kx ended with RC, and standard error holds TEXT.
expect() {
  [ "$RC" = "$2" ] || fail "$1: exit $RC, expected $2 (err: ${ERR:0:300})"
  [ $# -lt 3 ] || grep -qF -- "$3" <<<"$ERR" || fail "$1: standard error lacks [$3]: [${ERR:0:400}]"
  grep -q 'run LEXIMEND' <<<"$ERR" && fail "$1: kxdict told the user to run LEXIMEND: [$ERR]"
}
D=$tmp/dict
"$kxdict" init "$D" >/dev/null || { echo "kxdict init failed"; exit 1; }

# --- 1. Exit statuses -------------------------------------------------------------------
kx -- --dir "$D" check abbot
expect "check of a word found" 0
kx -- --dir "$D" check abbot qwertyx
expect "check of a word not found" 1
kx -- --dir "$D" check --quiet qwertyx
expect "check --quiet" 1
[ -z "$OUT" ] || fail "check --quiet wrote [$OUT]"
kx -- --dir "$D" check
expect "check without a word" 2 "no word given"
kx KELVX="$tmp/nowhere" -- check abbot
expect "check without KELVX.CFG" 2 "no KELVX.CFG that can be used in $(dos_dir "$tmp/nowhere") (KELVX)"
mv "$D/KX_DIC.DAT" "$tmp/dat"
kx -- --dir "$D" check abbot
expect "check without KX_DIC.DAT" 2 "Could not locate $(dos_dir "$D")KX_DIC.DAT!"
kx -- --dir "$D" add quokka
expect "add without KX_DIC.DAT" 1 "Could not locate $(dos_dir "$D")KX_DIC.DAT!"
mv "$tmp/dat" "$D/KX_DIC.DAT"
# The dictionary in use (its directory locked by another program): check waits its 5
# seconds, then says so with 2, never with the 1 of "not found"; add is refused with 1.
if command -v flock >/dev/null && flock -F -x "$D" true 2>/dev/null; then
  flock -F -x "$D" sleep 30 &  # (-F: the lock's holder is the process killed below)
  holder=$!
  sleep 0.3
  kx -- --dir "$D" check abbot
  expect "check while the dictionary is in use" 2 "is in use by"
  kx -- --dir "$D" add quokka
  expect "add while the dictionary is in use" 1 "is in use by"
  kx -- --dir "$D" diff --backup
  expect "diff while the dictionary is in use" 2 "is in use by"
  kill "$holder"
  wait "$holder" 2>/dev/null
else
  notes+=("no flock(1): the dictionary in use not tried")
fi
# Output that cannot be written: 2 for a command that only reads (its lines are its
# answer), 1 for one that writes, whose change is made.
kx -- --dir "$D" check abbot
if [ -w /dev/full ]; then
  RC=0; "$kxdict" --dir "$D" check qwertyx >/dev/full 2>"$tmp/err" || RC=$?; ERR=$(cat "$tmp/err")
  expect "check >/dev/full" 2 "kxdict check: cannot write the standard output: No space left on device"
fi
idx=$(md5sum <"$D/KX_DIC.IDX")
RC=0; "$kxdict" --dir "$D" add wombat >&- 2>"$tmp/err" || RC=$?; ERR=$(cat "$tmp/err")
expect "add >&-" 1 "kxdict add: cannot write the standard output: Bad file descriptor"
[ "$(md5sum <"$D/KX_DIC.IDX")" = "$idx" ] || fail "add >&-: KX_DIC.IDX changed (it took the place of standard output)"
kx -- --dir "$D" check wombat
[ "$OUT" = "WOMBAT: in the unsorted area" ] || fail "add >&-: the word was not added: [$OUT]"
RC=0; "$kxdict" --dir "$D" check wombat <&- 2>&- >"$tmp/out" || RC=$?
[ "$RC" = 0 ] && [ "$(cat "$tmp/out")" = "WOMBAT: in the unsorted area" ] ||
  fail "check with standard input and error closed: exit $RC [$(cat "$tmp/out")]"
# A failed file operation of the common layer (its I/O-error stop) is one line naming
# the file, never "Runtime error N at ROUTINE." nor its number as the status: a
# KELVX.CFG shorter than its record.
S=$tmp/short
mkdir "$S"
head -c 100 "$D/KELVX.CFG" >"$S/KELVX.CFG"
for c in "check abbot|2" "add quokka|1"; do
  kx -- --dir "$S" ${c%|*}
  expect "${c%|*} with a short KELVX.CFG" "${c#*|}" \
    "cannot read $(dos_dir "$S")KELVX.CFG: it holds 100 bytes, and a configuration is a record of 15360 bytes"
  grep -q 'Runtime error' <<<"$OUT$ERR" && fail "${c%|*} with a short KELVX.CFG: a Runtime error line"
done
# An exhausted heap (an abort, exit 134, before): a limit on the address space, where the
# build is not sanitized (the sanitizer needs more address space than any such limit).
if ldd "$kxdict" 2>/dev/null | grep -q 'libasan\|libtsan'; then
  notes+=("a sanitized build: the exhausted heap not tried")
else
  head -c 30000000 /dev/zero | tr '\0' a | fold -w 20 >"$tmp/big.txt"
  for c in "init $tmp/big-dict $tmp/big.txt|1" "--dir $D diff $tmp/big.txt|2"; do
    RC=0
    (ulimit -v 60000 && exec "$kxdict" ${c%|*}) >"$tmp/out" 2>"$tmp/err" || RC=$?
    ERR=$(cat "$tmp/err")
    expect "${c%|*} out of memory" "${c#*|}" "out of memory; stopped"
  done
  rm -f "$tmp/big.txt"
fi

# --- 2. A dictionary that can be moved or copied -----------------------------------------
O=$tmp/orig C=$tmp/copy
"$kxdict" init "$O" >/dev/null
cp -a "$O" "$C"
kx -- --dir "$C" add platypus
expect "add through a copy's KELVX.CFG" 0 "warning: the dictionary in $(dos_dir "$C") was NOT changed: the KELVX.CFG in $(dos_dir "$C") names $(dos_dir "$O"), which was"
grep -qxF "Changed the dictionary in $(dos_dir "$O"), which the KELVX.CFG in $(dos_dir "$C") names" <<<"$OUT" ||
  fail "add through a copy: the report does not name the dictionary changed: [$OUT]"
kx -- --dir "$O" check platypus
[ "$RC" = 0 ] || fail "add through a copy did not change the original"
kx -- --dir "$O" add echidna
grep -q "Changed the dictionary" <<<"$OUT$ERR" && fail "add in the dictionary --dir names: a note about another: [$OUT$ERR]"
# KELVX.CFG found in kxdict's own directory, naming that directory: the report names it
# (it is not the current directory), and no warning claims that it was not changed.
mkdir "$tmp/bin" "$tmp/elsewhere"
cp "$kxdict" "$tmp/bin/kxdict"
"$kxdict" init "$tmp/bin" >/dev/null
(cd "$tmp/elsewhere" && "$tmp/bin/kxdict" add bilby >"$tmp/out" 2>"$tmp/err"); RC=$?; OUT=$(cat "$tmp/out") ERR=$(cat "$tmp/err")
expect "add through the KELVX.CFG of kxdict's directory" 0
[ "$OUT" = "BILBY: added
Changed the dictionary in $(dos_dir "$tmp/bin"), which the KELVX.CFG in $(dos_dir "$tmp/bin") names" ] && [ -z "$ERR" ] ||
  fail "add through the KELVX.CFG of kxdict's directory: [$OUT] [$ERR]"
cp "$C/KELVX.CFG" "$tmp/cfg.before"
chmod 0640 "$C/KELVX.CFG"
kx -- --dir "$C" relocate
expect "relocate" 0
[ "$OUT" = "KELVX.CFG in $(dos_dir "$C") names the dictionary directory $(dos_dir "$O"); the dictionary is in $(dos_dir "$C")
Relocated: KELVX.CFG names $(dos_dir "$C") now, every other byte of it as it was" ] || fail "relocate said [$OUT]"
new=$(dos_dir "$C")
[ "$(od -An -tu1 -j757 -N1 "$C/KELVX.CFG" | tr -d ' ')" = "${#new}" ] || fail "relocate: the length byte"
[ "$(dd if="$C/KELVX.CFG" bs=1 skip=758 count=${#new} 2>/dev/null)" = "$new" ] || fail "relocate: the field"
cmp -s <(head -c 757 "$tmp/cfg.before") <(head -c 757 "$C/KELVX.CFG") &&
  cmp -s <(tail -c +$((759 + ${#new})) "$tmp/cfg.before") <(tail -c +$((759 + ${#new})) "$C/KELVX.CFG") ||
  fail "relocate changed other bytes of KELVX.CFG"
[ "$(stat -c %a "$C/KELVX.CFG")" = 640 ] || fail "relocate: KELVX.CFG lost its mode"
kx -- --dir "$C" add numbat
grep -q "Changed the dictionary\|NOT changed" <<<"$OUT$ERR" && fail "add after relocate still names another dictionary"
kx -- --dir "$O" check numbat
[ "$RC" = 1 ] || fail "add after relocate changed the original"
kx -- --dir "$C" relocate
[ "$RC" = 0 ] && grep -q "Nothing to relocate" <<<"$OUT" || fail "a second relocate: exit $RC [$OUT]"
# Moved away: every program said "Could not locate ..." and nothing could mend it.
M=$tmp/moved
mv "$O" "$M"
kx -- --dir "$M" check abbot
expect "check of a moved dictionary" 2 "Could not locate $(dos_dir "$O")KX_DIC.IDX! (the KELVX.CFG in $(dos_dir "$M") names $(dos_dir "$O"), and a dictionary is beside it: 'kxdict relocate'"
kx KELVX="$M" -- relocate
expect "relocate of a moved dictionary (KELVX)" 0
kx KELVX="$M" -- check platypus
expect "check once relocated" 0
(cd "$tmp" && KELVX=$M "$lexorder" </dev/null >/dev/null) || fail "LexOrder on the relocated dictionary"
# A directory without a pair, or one whose DOS path does not fit the 60 characters.
mkdir -p "$tmp/empty" "$tmp/$(printf 'x%.0s' $(seq 1 60))"
cp "$M/KELVX.CFG" "$tmp/cfg.before"
kx -- --dir "$M" relocate "$tmp/empty"
expect "relocate to a directory without a pair" 1 "holds no KX_DIC.IDX"
kx -- --dir "$M" relocate "$tmp/$(printf 'x%.0s' $(seq 1 60))"
expect "relocate to a path of more than 60 characters" 1 "and KELVX.CFG holds at most 60; nothing written"
cmp -s "$tmp/cfg.before" "$M/KELVX.CFG" || fail "a refused relocate changed KELVX.CFG"
# A read-only KELVX.CFG is named as read-only, not as missing.
chmod a-w "$M/KELVX.CFG"
kx KELVX="$M" -- add quokka
expect "add with a read-only KELVX.CFG" 1 "$(dos_dir "$M")KELVX.CFG is read-only"
kx -- --dir "$M" relocate
expect "relocate of a read-only KELVX.CFG" 1 "that --dir names is read-only"
chmod u+w "$M/KELVX.CFG"
# A KELVX that names no KELVX.CFG is said before the lookup goes on to the current
# directory (whose dictionary a typo used to pick without a word).
(cd "$M" && KELVX="$M/typo" "$kxdict" check abbot >"$tmp/out" 2>"$tmp/err"); RC=$?; ERR=$(cat "$tmp/err")
expect "KELVX naming a directory that does not exist" 0 "kxdict: warning: KELVX names '$M/typo' ($(dos_dir "$M/typo")), which does not exist; using the KELVX.CFG in $(dos_dir "$M") (the current directory)"
(cd "$M" && KELVX="$tmp/empty" "$kxdict" check abbot >"$tmp/out" 2>"$tmp/err"); RC=$?; ERR=$(cat "$tmp/err")
expect "KELVX naming a directory without KELVX.CFG" 0 "which holds no KELVX.CFG; using the KELVX.CFG in"
# Killed at every system call, relocate leaves KELVX.CFG old or new, never anything else.
if command -v strace >/dev/null && strace -f -o /dev/null true 2>/dev/null; then
  K=$tmp/kill
  "$kxdict" init "$K" >/dev/null
  cp -a "$K" "$K.copy"
  cp "$K.copy/KELVX.CFG" "$tmp/old.cfg"
  "$kxdict" --dir "$K.copy" relocate >/dev/null && cp "$K.copy/KELVX.CFG" "$tmp/new.cfg"
  n=0 done=0
  while [ "$done" = 0 ] && [ "$n" -lt 2000 ]; do
    n=$((n + 1))
    rm -rf "$K.copy" && cp -a "$K" "$K.copy"
    # (in a shell of its own, whose report of the kill goes nowhere)
    bash -c 'strace -f -o /dev/null -e inject=all:signal=SIGKILL:when=$1 "$2" --dir "$3" relocate; exit $?' _ \
      "$n" "$kxdict" "$K.copy" >/dev/null 2>&1 && done=1
    if ! cmp -s "$K.copy/KELVX.CFG" "$tmp/old.cfg" && ! cmp -s "$K.copy/KELVX.CFG" "$tmp/new.cfg"; then
      fail "relocate killed at system call $n left a KELVX.CFG neither old nor new"
      break
    fi
  done
  [ "$done" = 1 ] || fail "relocate never ran to its end under strace"
  echo "relocate killed at each of its first $((n - 1)) system calls: KELVX.CFG old or new"
fi

# --- 4. Word lists in and out -------------------------------------------------------------
L=$tmp/lists
mkdir "$L"
# '-' is standard input; encodings as iconv names them, in any case.
printf 'caf\xc3\xa9\n' >"$L/utf8"; printf 'caf\xe9\n' >"$L/latin1"; printf 'caf\x82\n' >"$L/cp437"
for c in "utf8|UTF-8" "utf8|utf8" "utf8|Utf-8" "latin1|ISO-8859-1" "latin1|latin1" "latin1|LATIN1" \
         "latin1|iso8859-1" "cp437|CP437" "cp437|ibm437" "cp437|IBM437"; do
  E=$tmp/enc
  rm -rf "$E"
  cp "$L/${c%|*}" "$tmp/in"
  kx -- init --encoding "${c#*|}" "$E" -
  expect "init --encoding ${c#*|} from standard input" 0
  [ "$("$kxdict" --dir "$E" export)" = "CAFé" ] || fail "init --encoding ${c#*|}: [$("$kxdict" --dir "$E" export)]"
done
: >"$tmp/in"
kx -- --dir "$D" merge --encoding koi8-r "$L/utf8"
expect "an encoding kxdict cannot read" 2 "unknown encoding 'koi8-r'"
# A hunspell .dic: the count line and the flags dropped, with one line on unmunch.
printf 'SET UTF-8\nSFX S Y 1\nSFX S 0 s .\n' >"$L/kx.aff"
printf '3\nbandicoot/S\ndingo\ngalah/S\tpo:noun\n' >"$L/kx.dic"
H=$tmp/hun
kx -- init --format hunspell "$H" "$L/kx.dic"
expect "init --format hunspell" 0 "2 words carry hunspell affix flags, and their affixed forms are not added: 'unmunch NAME.dic NAME.aff 2>/dev/null' lists every form"
[ "$("$kxdict" --dir "$H" export --sorted)" = $'BANDICOOT\nDINGO\nGALAH' ] || fail "init --format hunspell: the words"
kx -- --dir "$H" add --file "$L/kx.dic"
expect "add --file of a .dic as a plain list" 0 "line 1: '3' skipped: it is the word count of a hunspell .dic (give --format hunspell)"
if command -v unmunch >/dev/null; then
  unmunch "$L/kx.dic" "$L/kx.aff" 2>/dev/null >"$tmp/in"
  kx -- --dir "$H" merge -
  expect "merge of unmunch's list from standard input" 0
  [ "$("$kxdict" --dir "$H" export --sorted | tr '\n' ' ')" = "BANDICOOT BANDICOOTS DINGO GALAH GALAHS " ] ||
    fail "merge of unmunch's list: [$("$kxdict" --dir "$H" export --sorted | tr '\n' ' ')]"
  : >"$tmp/in"
else
  notes+=("no unmunch (hunspell-tools): its list not merged")
fi
# An aspell personal list, as aspell itself writes one, in its encoding.
if command -v aspell >/dev/null && aspell dump dicts 2>/dev/null | grep -qx en; then
  rm -f "$L/own.pws"
  printf '*kelvaxion\n*Zürich\n#\n' | aspell -a --lang=en --personal="$L/own.pws" --encoding=utf-8 >/dev/null
  head -1 "$L/own.pws" | grep -q '^personal_ws-1.1 en 2' || fail "aspell wrote no personal list: [$(head -1 "$L/own.pws")]"
  kx -- --dir "$H" user add --format aspell --encoding latin1 "Ann Smith" "$L/own.pws"
  expect "user add --format aspell" 0
  [ "$("$kxdict" --dir "$H" user export --sorted "Ann Smith" | tr '\n' ' ')" = "KELVAXION ZüRICH " ] ||
    fail "user add --format aspell: [$("$kxdict" --dir "$H" user export "Ann Smith")]"
  printf 'personal_ws-1.1 en 1 iso-8859-1\nm\xfcsli\n' >"$L/latin.pws"
  kx -- --dir "$H" add --format aspell --file "$L/latin.pws"
  expect "add --format aspell of a list whose header names its encoding" 0
  [ "$OUT" = "MüSLI: added" ] || fail "a list in the encoding its header names: [$OUT]"
else
  notes+=("no aspell with English: aspell's lists not tried")
fi

# Out: hunspell -d and aspell --personal take what export writes; --sorted as C sort.
W=$tmp/words
printf '%s\n' abbey-garden "o'brien" quokka "'tis" caf$'\xc3\xa9' r$'\xc3\xb4'le $'\xce\xb1'lpha >"$L/out.txt"
"$kxdict" init "$W" "$L/out.txt" >/dev/null
kx -- --dir "$W" export --sorted
[ "$OUT" = "$("$kxdict" --dir "$W" export | LC_ALL=C sort)" ] || fail "export --sorted is not LC_ALL=C sort: [$OUT]"
if command -v hunspell >/dev/null; then
  kx -- --dir "$W" export --format hunspell "$tmp/kxh"
  expect "export --format hunspell" 0
  [ "$(head -1 "$tmp/kxh.dic")" = 7 ] || fail "export --format hunspell: the count line [$(head -1 "$tmp/kxh.dic")]"
  got=$(printf '%s\n' "Quokka quokka QUOKKA O'brien o'brien café Café CAFÉ rôle abbey-garden Abbey-garden αlpha Rôle o’brien" \
    "quokkas qokka cafe role abbey garden" | hunspell -d "$tmp/kxh" -l | tr '\n' ' ')
  [ "$got" = "quokkas qokka cafe role abbey garden " ] || fail "hunspell -d on export's dictionary reported [$got]"
  # And back: the .dic is a hunspell list that kxdict reads as the same words.
  kx -- --dir "$W" diff --format hunspell "$tmp/kxh.dic"
  [ "$RC" = 0 ] && [ -z "$OUT" ] || fail "the exported .dic read back differs: exit $RC [$OUT]"
else
  notes+=("no hunspell: its round trip not tried")
fi
if command -v aspell >/dev/null && aspell dump dicts 2>/dev/null | grep -qx en; then
  kx -- --dir "$W" export --format aspell
  expect "export --format aspell" 0 "3 words are left out, which an aspell word list cannot hold"
  printf '%s\n' "$OUT" >"$tmp/kx.pws"
  [ "$(head -1 "$tmp/kx.pws")" = "personal_ws-1.1 en 4 utf-8" ] || fail "export --format aspell: the header"
  got=$(printf 'Quokka QUOKKA quokka café Café rôle O'"'"'brien quokkas\n' |
    aspell list --lang=en --encoding=utf-8 --personal="$tmp/kx.pws" 2>&1 | tr '\n' ' ')
  [ "$got" = "quokkas " ] || fail "aspell --personal on export's list reported [$got]"
  # And back: the list read as an aspell list holds every word but those left out.
  kx -- --dir "$W" diff --format aspell "$tmp/kx.pws"
  [ "$RC" = 1 ] && [ "$OUT" = "'TIS
ABBEY-GARDEN
αLPHA" ] || fail "the exported aspell list read back: exit $RC [$OUT]"
  kx -- --dir "$W" user add "Night Owl" "$L/out.txt"
  kx -- --dir "$W" user export --format aspell --lang en "Night Owl"
  printf '%s\n' "$OUT" >"$tmp/owl.pws"
  got=$(printf 'Quokka quokkas\n' | aspell list --lang=en --encoding=utf-8 --personal="$tmp/owl.pws" 2>&1)
  [ "$got" = quokkas ] || fail "aspell --personal on user export's list reported [$got]"
  kx -- --dir "$W" user export --format hunspell "Night Owl" "$tmp/owl"
  expect "user export --format hunspell" 0
  [ "$(printf 'Quokka quokkas\n' | hunspell -d "$tmp/owl" -l)" = quokkas ] || fail "hunspell -d on user export's dictionary"
else
  notes+=("no aspell with English: its round trip not tried")
fi

# diff: as comm -3 of the two sorted word sets; exit 1 when they differ.
printf 'quokka\nbilby\nbilby\n' >"$tmp/in"
kx -- --dir "$W" diff -
expect "diff against standard input" 1
[ "$OUT" = "$(comm -3 <("$kxdict" --dir "$W" export | LC_ALL=C sort -u) <(printf 'QUOKKA\nBILBY\n' | LC_ALL=C sort -u))" ] ||
  fail "diff is not comm -3: [$OUT]"
: >"$tmp/in"
"$kxdict" --dir "$W" export >"$tmp/same.txt"
kx -- --dir "$W" diff "$tmp/same.txt"
[ "$RC" = 0 ] && [ -z "$OUT" ] || fail "diff against its own export: exit $RC [$OUT]"
printf 'bilby\nquokka\n' >"$tmp/m.txt"
"$kxdict" --dir "$W" merge "$tmp/m.txt" >/dev/null
kx -- --dir "$W" diff --backup
[ "$RC" = 1 ] && [ "$OUT" = "BILBY" ] || fail "diff --backup after a merge: exit $RC [$OUT]"
kx -- --dir "$W" diff --quiet --dir "$H"
[ "$RC" = 1 ] && [ -z "$OUT" ] || fail "diff --quiet --dir: exit $RC [$OUT]"
kx -- --dir "$W" diff --dir "$tmp/empty"
expect "diff --dir without KELVX.CFG" 2 "--dir: no KELVX.CFG that can be read in"
kx -- --dir "$W" diff --backup "$tmp/m.txt"
expect "diff with two other sides" 2 "one of --backup, --dir OTHER and LIST"

# --- 5. Conventions ------------------------------------------------------------------------
kx -- -V
[ "$RC" = 0 ] && [ "$OUT" = "$("$kxdict" --version)" ] || fail "kxdict -V"
kx -- -h
for o in "-h, --help" "-V, --version" "-q, --quiet" "--format FMT"; do
  grep -qF -- "$o" <<<"$OUT" || fail "kxdict -h does not list $o"
done
for c in check diff relocate user export; do
  [ "$("$kxdict" help "$c")" = "$("$kxdict" "$c" --help)" ] || fail "kxdict help $c is not kxdict $c --help"
done
kx -- help nosuch
expect "help of an unknown command" 2 "help: unknown command 'nosuch'"
kx -- --dir "$W" add --quiet wallaby quokka
[ "$RC" = 0 ] && [ -z "$OUT" ] || fail "add --quiet: exit $RC [$OUT]"
kx -- --dir "$W" kill -q wallaby
[ "$RC" = 0 ] && [ -z "$OUT" ] || fail "kill -q: exit $RC [$OUT]"
kx -- --dir "$W" user promote --quiet "Night Owl"
[ "$RC" = 0 ] && [ -z "$OUT" ] || fail "user promote --quiet: exit $RC [$OUT]"
"$kxdict" --dir "$W" user add "Webmaster" >/dev/null
kx -- --dir "$W" user list
grep -qxF "(.WEB: a file name that begins with a dot, which ls and cp DIR/* pass over; ls -a shows it, and cp -a DIR/. COPY/ copies it)" <<<"$OUT" ||
  fail "user list does not say that .WEB is hidden from ls: [$OUT]"
kx -- --dir "$W" user list --names
[ "$OUT" = $'Night Owl\nWebmaster' ] || fail "user list --names: [$OUT]"

for n in "${notes[@]}"; do echo "note: $n"; done
[ "$FAILS" -eq 0 ] && { echo "all passed"; exit 0; }
echo "$FAILS failed"
exit 1
