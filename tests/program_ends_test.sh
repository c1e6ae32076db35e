#!/usr/bin/env bash
# Every end of LEXIMEND and LexOrder and its exit status, on the real programs: 0 only
# for a job done (a complete rebuild; Esc in the editor's main mode, tried by the tmux
# tests), 1 for every end in which the program did not do its job (KELVX.CFG or a file
# of the pair not found, an overflow of the rebuild's tables, too little memory, Esc in
# LexOrder, a terminal that cannot show the screen), the error number for the I/O-error
# stop. Each message is the one the program always wrote, where it wrote it (standard
# output; the messages about the terminal on standard error), and an end that did not
# do its job leaves the dictionary as it was. As root (setpriv): a directory that its
# user may not read and that holds none of the pair's files is a pair not found, and a
# closed standard output never becomes one of the dictionary's files.
# Usage: program_ends_test.sh LEXIMEND LexOrder kxdict
set -u
leximend=$(readlink -f "$1") lexorder=$(readlink -f "$2") kxdict=$(readlink -f "$3")
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kxends.XXXXXX")
trap 'chmod -R u+rwx "$tmp" 2>/dev/null; rm -rf "$tmp"' EXIT
FAILS=0
fail() {
  echo "FAIL: $*"
  FAILS=$((FAILS + 1))
}
notes=()
mkdir "$tmp/work"

dos_dir() { printf 'C:%s\\' "$(printf '%s' "$1" | tr '/a-z' '\\A-Z')"; }
# Names, inodes, sizes and checksums of the files in directory $1, but the rebuild's new
# pair, which a stopped run may leave for the next run to remove.
snapshot() {
  (cd "$1" && for f in * .[!.]*; do
    case $f in '$KX_DIC.'*) continue ;; esac
    [ -e "$f" ] && echo "$f $(stat -c '%i %s' "$f") $(md5sum <"$f")"
  done)
}
# A fresh dictionary of the bundled words in $1, with a word waiting in its unsorted area.
make_dict() {
  rm -rf "$1"
  "$kxdict" init "$1" >/dev/null || { echo "kxdict init $1 failed"; exit 1; }
  printf '\006QUOKKA' >>"$1/KX_DIC.DAT"
}
# The four bytes of $1 as a little-endian 32-bit number.
le32() {
  local v=$1 i
  for i in 0 8 16 24; do printf "\\$(printf '%03o' $(((v >> i) & 255)))"; done
}
rule=$(printf '─%.0s' $(seq 1 78))
cannot_locate_cfg="Cannot locate KELVX.CFG.  Please run LEXIMEND from the Kelvaxion directory."
for prog in "$leximend" "$lexorder"; do
  [ -e "$(dirname "$prog")/KELVX.CFG" ] && { echo "a KELVX.CFG beside $prog: skipped"; exit 77; }
done

# ends LABEL WANT_RC WANT_OUT DICT [ENV=VALUE...] -- COMMAND...: the command, run from
# $tmp/work with standard input from $tmp/keys, ends with WANT_RC; its standard output
# holds WANT_OUT as a line (the last line when WANT_OUT starts with "$"), standard error
# is empty, and when WANT_RC is not 0 the dictionary DICT is as it was.
ends() {
  local label=$1 want_rc=$2 want_out=$3 dict=$4 rc
  shift 4
  local envs=()
  while [ "$1" != -- ]; do envs+=("$1"); shift; done
  shift
  [ -d "$dict" ] && snapshot "$dict" >"$tmp/before"
  rc=0
  (cd "$tmp/work" && env "${envs[@]}" "$@" <"$tmp/keys" >"$tmp/out" 2>"$tmp/err") || rc=$?
  [ "$rc" = "$want_rc" ] || fail "$label: exit $rc, expected $want_rc"
  if [ "${want_out:0:1}" = '$' ]; then
    [ "$(tail -n 1 "$tmp/out" | tr -d '\r')" = "${want_out:1}" ] ||
      fail "$label: last line [$(tail -n 1 "$tmp/out" | head -c 300)], expected [${want_out:1}]"
  else
    tr -d '\r' <"$tmp/out" | grep -qxF -- "$want_out" ||
      fail "$label: no line [$want_out] in [$(head -c 400 "$tmp/out")]"
  fi
  [ ! -s "$tmp/err" ] || fail "$label: wrote to standard error: [$(head -c 300 "$tmp/err")]"
  if [ "$want_rc" != 0 ] && [ -d "$dict" ]; then
    snapshot "$dict" >"$tmp/after"
    cmp -s "$tmp/before" "$tmp/after" || fail "$label: the dictionary changed"
  fi
}
: >"$tmp/keys"

# --- LexOrder
D=$tmp/d
make_dict "$D"
ends "LexOrder, a complete rebuild" 0 "$rule" "$D" KELVX="$D" -- "$lexorder"
[ -e "$D/KX_IDX.BAK" ] || fail "LexOrder, a complete rebuild: no backups"

mkdir "$tmp/empty"
ends "LexOrder without KELVX.CFG" 1 "$cannot_locate_cfg" "$tmp/empty" KELVX="$tmp/empty" -- "$lexorder"

make_dict "$D"
mv "$D/KX_DIC.IDX" "$tmp/idx"
ends "LexOrder without KX_DIC.IDX" 1 "Could not locate $(dos_dir "$D")KX_DIC.IDX!" "$D" KELVX="$D" -- "$lexorder"
mv "$tmp/idx" "$D/KX_DIC.IDX"
chmod a-w "$D/KX_DIC.DAT"  # read-only counts as missing
ends "LexOrder with KX_DIC.DAT read-only" 1 "Could not locate $(dos_dir "$D")KX_DIC.DAT!" "$D" KELVX="$D" -- "$lexorder"
chmod u+w "$D/KX_DIC.DAT"

printf '\033' >"$tmp/keys"
ends "LexOrder ended by Esc" 1 "\$$rule" "$D" KELVX="$D" -- "$lexorder"
grep -qF " ■ Program Terminated." "$tmp/out" || fail "LexOrder ended by Esc: no Program Terminated."
[ -e "$D/\$KX_DIC.IDX" ] || [ -e "$D/\$KX_DIC.DAT" ] && fail "LexOrder ended by Esc: the temporaries were left"
: >"$tmp/keys"

# 1501 records in the unsorted area: the overflow while it is loaded.
make_dict "$D"
for i in $(seq 1 1500); do printf '\006QUOKKA'; done >>"$D/KX_DIC.DAT"
ends "LexOrder, MaxExtra overflow" 1 $'\a ■ ERROR: Overflow [HS>MaxExtra: 1501>1500]' "$D" KELVX="$D" -- "$lexorder"

# A pair made by hand whose bucket AAA holds 3001 records.
make_dict "$D"
{ le32 0; for i in $(seq 1 17575); do printf '\377\377\377\377'; done; } >"$D/KX_DIC.IDX"
{ head -c 252 /dev/zero; le32 $((3001 * 4)); for i in $(seq 1 3001); do printf '\003AAA'; done; } >"$D/KX_DIC.DAT"
ends "LexOrder, MaxEntries overflow" 1 $'\a ■ ERROR: Overflow [HS>MaxEntries: 3001>3000]' "$D" KELVX="$D" -- "$lexorder"

# The I/O-error stop keeps its number: an index cut short.
make_dict "$D"
head -c 100 "$D/KX_DIC.IDX" >"$tmp/short" && cat "$tmp/short" >"$D/KX_DIC.IDX"
ends "LexOrder on a short index" 100 '$Runtime error 100 at Read_Slot.' "$D" KELVX="$D" -- "$lexorder"

# Too little memory: an address-space limit just above what the program uses when it
# starts, found by trying (a sanitized build cannot start under any such limit).
if command -v prlimit >/dev/null && probe=$(prlimit --as=$((256 << 20)) "$lexorder" --version 2>&1); then
  found=0
  for k in $(seq 1024 256 65536); do  # the first limit under which it starts (KB)
    prlimit --as=$((k << 10)) "$lexorder" --version >/dev/null 2>&1 && break
  done
  for k in $(seq "$k" 16 $((k + 4096))); do
    make_dict "$D"
    out=$(cd "$tmp/work" && KELVX="$D" prlimit --as=$((k << 10)) "$lexorder" </dev/null 2>/dev/null)
    case $out in
      *"Insufficient memory:"*) found=$k; break ;;
      *"New dictionary datafiles created"*) break ;;
    esac
  done
  if [ "$found" != 0 ]; then
    make_dict "$D"
    ends "LexOrder with too little memory" 1 " ■ Insufficient memory:" "$D" KELVX="$D" -- prlimit --as=$((found << 10)) "$lexorder"
    grep -qE "^ ■ 162000 required, [0-9]+ available\.$" "$tmp/out" || fail "LexOrder with too little memory: [$(cat "$tmp/out")]"
  else
    notes+=("no address-space limit made LexOrder report too little memory")
  fi
else
  notes+=("no prlimit, or a sanitized build: too little memory not tried")
fi

# --- LEXIMEND, on a terminal that script(1) gives it
if command -v script >/dev/null && script -qec true /dev/null </dev/null >/dev/null 2>&1; then
  # editor LABEL WANT_RC WANT_OUT DICT [ENV=VALUE...]: LEXIMEND on the terminal; the
  # terminal shows WANT_OUT as a line.
  editor() {
    local label=$1 want_rc=$2 want_out=$3 dict=$4
    shift 4
    local cmd="cd '$tmp/work' && exec env"
    local e
    for e in "$@"; do cmd+=" '$e'"; done
    ends "$label" "$want_rc" "$want_out" "$dict" -- script -qec "$cmd '$leximend' 2>'$tmp/editor.err'" /dev/null
    [ ! -s "$tmp/editor.err" ] || fail "$label: wrote to standard error: [$(head -c 300 "$tmp/editor.err")]"
  }
  editor "LEXIMEND without KELVX.CFG" 1 "$cannot_locate_cfg" "$tmp/empty" KELVX="$tmp/empty"
  make_dict "$D"
  mv "$D/KX_DIC.IDX" "$tmp/idx"
  editor "LEXIMEND without KX_DIC.IDX" 1 "Could not locate $(dos_dir "$D")KX_DIC.IDX!" "$D" KELVX="$D"
  mv "$tmp/idx" "$D/KX_DIC.IDX"
  rm "$D/KX_DIC.DAT"
  editor "LEXIMEND without KX_DIC.DAT" 1 "Could not locate $(dos_dir "$D")KX_DIC.DAT!" "$D" KELVX="$D"
  make_dict "$D"
  head -c 100 "$D/KX_DIC.IDX" >"$tmp/short" && cat "$tmp/short" >"$D/KX_DIC.IDX"
  editor "LEXIMEND on a short index" 100 "Runtime error 100 at Read_Slot." "$D" KELVX="$D"
  # A terminal that cannot show the screen: the line on standard error, status 1.
  make_dict "$D"
  for c in "no-such-terminal|The terminal type named by TERM is not known here: the screen cannot be shown." \
           "dumb|The terminal named by TERM cannot place the cursor: the screen cannot be shown."; do
    term=${c%%|*} want=${c#*|}
    snapshot "$D" >"$tmp/before"
    rc=0
    # (ncurses keeps what it allocated for a terminal it refuses: no leak of ours)
    (cd "$tmp/work" && ASAN_OPTIONS=detect_leaks=0 script -qec "TERM=$term KELVX='$D' '$leximend' 2>'$tmp/editor.err'" /dev/null </dev/null >"$tmp/out" 2>&1) || rc=$?
    [ "$rc" = 1 ] || fail "LEXIMEND with TERM=$term: exit $rc, expected 1"
    [ "$(cat "$tmp/editor.err")" = "$want" ] || fail "LEXIMEND with TERM=$term said on standard error: [$(head -c 300 "$tmp/editor.err")]"
    tr -d '\r\n' <"$tmp/out" | grep -q . && fail "LEXIMEND with TERM=$term wrote to the terminal: [$(head -c 300 "$tmp/out")]"
    snapshot "$D" >"$tmp/after"
    cmp -s "$tmp/before" "$tmp/after" || fail "LEXIMEND with TERM=$term changed the dictionary"
  done
else
  notes+=("no script(1): LEXIMEND's ends not tried here")
fi

# --- Another user, in a directory that he may write but not read (mode 0733).
NOBODY="setpriv --reuid=nobody --regid=nogroup --clear-groups"
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && $NOBODY "$kxdict" --help >/dev/null 2>&1; then
  chmod 0755 "$tmp" "$tmp/work"
  chmod 0777 "$tmp/work"
  # Holding none of the pair's files (only KELVX.CFG, naming it): the pair is not found.
  E=$tmp/shut
  "$kxdict" init "$E" >/dev/null
  rm "$E/KX_DIC.IDX" "$E/KX_DIC.DAT" "$E/KXUSRDIC.IDX"
  chmod 0666 "$E/KELVX.CFG"
  chmod 0733 "$E"
  ends "nobody's LexOrder in a directory of mode 0733 without the pair" 1 "Could not locate $(dos_dir "$E")KX_DIC.IDX!" "$E" KELVX="$E" -- $NOBODY "$lexorder"
  if command -v script >/dev/null && script -qec true /dev/null </dev/null >/dev/null 2>&1; then
    ends "nobody's LEXIMEND in a directory of mode 0733 without the pair" 1 "Could not locate $(dos_dir "$E")KX_DIC.IDX!" "$E" -- \
      script -qec "KELVX='$E' $NOBODY '$leximend'" /dev/null
  fi
  chmod 0755 "$E"
  [ "$(ls -A "$E")" = KELVX.CFG ] || fail "a refused program wrote into the directory: $(ls -A "$E")"
  # With the pair there and standard output closed: the directory cannot be opened, so
  # the first file opened to be locked, KX_DIC.IDX, would take the number 1 of standard
  # output and receive the start lines. They go nowhere instead, and the status says
  # so. (Esc ends the run at its first prefix, with the pair untouched.)
  make_dict "$E"
  chmod 0666 "$E"/*
  chmod 0733 "$E"
  snapshot "$E" >"$tmp/before"
  rc=0
  (cd "$tmp/work" && printf '\033' | KELVX="$E" $NOBODY "$lexorder" 2>"$tmp/err" >&-) || rc=$?
  chmod 0755 "$E"
  [ "$rc" = 1 ] || fail "nobody's LexOrder >&-: exit $rc, expected 1"
  [ "$(cat "$tmp/err")" = "LexOrder: cannot write the standard output: Bad file descriptor" ] ||
    fail "nobody's LexOrder >&- said: [$(head -c 300 "$tmp/err")]"
  snapshot "$E" >"$tmp/after"
  cmp -s "$tmp/before" "$tmp/after" || fail "nobody's LexOrder >&- changed the dictionary"
  grep -l "Press <esc>" "$E"/KX_* && fail "nobody's LexOrder >&- wrote its lines into the dictionary"
else
  notes+=("not root or no setpriv: another user's ends not tried")
fi

for n in "${notes[@]}"; do echo "note: $n"; done
[ "$FAILS" -eq 0 ] && { echo "program ends: all passed"; exit 0; }
echo "$FAILS failed"
exit 1
