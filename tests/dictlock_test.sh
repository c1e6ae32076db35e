#!/usr/bin/env bash
# One writer per dictionary, on the real programs with two of them at once: LEXIMEND in
# tmux holds its dictionary for the whole session; LexOrder, a second LEXIMEND and
# kxdict's readers are refused with one line and exit code 1 and change nothing; a
# LexOrder held before its rounds (its terminal's output stopped) keeps a second one
# out and lets kxdict's readers wait for it; the lock dies with a killed editor.
# Usage: dictlock_test.sh LEXIMEND LEXORDER KXDICT. Exit 77 (skipped) without tmux.
set -u
LEXIMEND=$(readlink -f "$1")
LEXORDER=$(readlink -f "$2")
KXDICT=$(readlink -f "$3")
. "$(dirname "$0")/kx_tmux.sh"

D="$WORK/dict"
make_dict "$D"
DOS=$(dos_dir "$D")
in_use() { echo "The dictionary in $DOS is in use by $1 (process $2); try again when it has ended."; }

# --- LEXIMEND open: LexOrder, kxdict export and verify and a second editor are refused.
window ed "KELVX='$D' '$LEXIMEND'; echo \$? > rc.ed; sleep 600"
wait_for ed "Current Dictionary Section" || finish
ED=$(child_named "$(pane_pid ed)" LEXIMEND) || { fail "no LEXIMEND process"; finish; }
snapshot "$D" >"$WORK/files.before"
OUT=$(KELVX="$D" lexorder </dev/null 2>&1)
RC=$?
[ "$RC" -eq 1 ] || fail "LexOrder beside the editor: exit code $RC, expected 1"
[ "$OUT" = "$(in_use LEXIMEND "$ED")" ] || fail "LexOrder beside the editor said: [${OUT:0:300}]"
snapshot "$D" >"$WORK/files.after"
cmp -s "$WORK/files.before" "$WORK/files.after" || fail "LexOrder changed the dictionary it was refused"
[ ! -e "$WORK/\$KX_DIC.IDX" ] && [ ! -e "$D/\$KX_DIC.IDX" ] || fail "a refused LexOrder created its temporaries"
for cmd in export verify; do
  START=$(date +%s%N)
  OUT=$(KELVX="$D" "$KXDICT" "$cmd" 2>&1 >/dev/null)
  RC=$?
  MS=$((($(date +%s%N) - START) / 1000000))
  # (2: a command that only reads keeps 1 for its answer no)
  [ "$RC" -eq 2 ] || fail "kxdict $cmd beside the editor: exit code $RC, expected 2"
  [ "$OUT" = "kxdict $cmd: $(in_use LEXIMEND "$ED")" ] || fail "kxdict $cmd beside the editor said: [${OUT:0:300}]"
  # An editor session is not waited for (a rebuild would be, for seconds).
  [ "$MS" -lt 4000 ] || fail "kxdict $cmd waited ${MS} ms for an editor session"
done
# A writing command is refused as LexOrder is.
OUT=$(KELVX="$D" "$KXDICT" user add "Night Owl" <(printf 'owlet\n') 2>&1 >/dev/null)
RC=$?
[ "$RC" -eq 1 ] || fail "kxdict user add beside the editor: exit code $RC, expected 1"
[ "$OUT" = "kxdict user: $(in_use LEXIMEND "$ED")" ] || fail "kxdict user add beside the editor said: [${OUT:0:300}]"
snapshot "$D" >"$WORK/files.after"
cmp -s "$WORK/files.before" "$WORK/files.after" || fail "a refused kxdict user add changed the dictionary"
window ed2 "KELVX='$D' '$LEXIMEND'; echo \$? > rc.ed2; sleep 600"
wait_file "$WORK/rc.ed2"
[ "$(cat "$WORK/rc.ed2")" = 1 ] || fail "second editor: exit code $(cat "$WORK/rc.ed2"), expected 1"
T capture-pane -p -J -t kx:ed2 | grep -qxF "$(in_use LEXIMEND "$ED")" || { fail "second editor's line"; screen ed2; }
snapshot "$D" >"$WORK/files.after"
cmp -s "$WORK/files.before" "$WORK/files.after" || fail "the second editor changed the dictionary"
# The first session goes on, and its word reaches the file.
keys ed IC
wait_for ed "Enter new word to add:"
keys ed -l "quixotic"
keys ed Enter
wait_for ed "QUIXOTIC added."
keys ed Space
keys ed Escape
wait_file "$WORK/rc.ed"
[ "$(cat "$WORK/rc.ed")" = 0 ] || fail "the first editor ended with $(cat "$WORK/rc.ed")"
KELVX="$D" "$KXDICT" export --unsorted | grep -qx QUIXOTIC || fail "the first editor's word is not in the file"
# Once it has ended, LexOrder runs.
OUT=$(KELVX="$D" lexorder </dev/null 2>&1) || fail "LexOrder after the editor: [${OUT:0:300}]"
[ -e "$D/KX_IDX.BAK" ] || fail "LexOrder after the editor made no backup"

# --- The readers open everything read-only: files without write permission (the
# read-only attribute, for root too) are read, and so they are by a user who may only
# read them (as root: the user nobody, where setpriv can become it).
R="$WORK/ro"
make_dict "$R"
KELVX="$R" "$KXDICT" export >"$WORK/ro.words" || fail "export of a writable dictionary"
chmod a-w "$R/KELVX.CFG" "$R/KX_DIC.IDX" "$R/KX_DIC.DAT"
for cmd in export verify stats; do
  KELVX="$R" "$KXDICT" "$cmd" >"$WORK/ro.$cmd" 2>&1 || fail "kxdict $cmd of read-only files: $(head -2 "$WORK/ro.$cmd")"
done
cmp -s "$WORK/ro.words" "$WORK/ro.export" || fail "export of read-only files gave other words"
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && setpriv --reuid=nobody --regid=nogroup --clear-groups "$KXDICT" --help >/dev/null 2>&1; then
  chmod a+w "$R/KELVX.CFG" "$R/KX_DIC.IDX" "$R/KX_DIC.DAT"
  chmod 0644 "$R/KELVX.CFG" "$R/KX_DIC.IDX" "$R/KX_DIC.DAT"
  chmod 0755 "$R" "$WORK"
  OUT=$(cd "$R" && KELVX="$R" setpriv --reuid=nobody --regid=nogroup --clear-groups "$KXDICT" export 2>&1 >"$WORK/ro.nobody")
  [ $? -eq 0 ] || fail "kxdict export as a user who may only read: [${OUT:0:300}]"
  cmp -s "$WORK/ro.words" "$WORK/ro.nobody" || fail "export as a user who may only read gave other words"
else
  echo "note: not root or no setpriv: the reader without write permission is not tried"
fi

# --- The editor killed: the next LexOrder runs at once.
window ed3 "KELVX='$D' '$LEXIMEND'; sleep 600"
wait_for ed3 "Current Dictionary Section" || finish
ED=$(child_named "$(pane_pid ed3)" LEXIMEND)
kill -KILL "$ED"
while kill -0 "$ED" 2>/dev/null; do sleep 0.05; done
OUT=$(KELVX="$D" lexorder </dev/null 2>&1) || fail "LexOrder after a killed editor: [${OUT:0:300}]"

# --- A LexOrder held before its rounds: a second LexOrder is refused, kxdict's readers
# wait for the first and then read the rebuilt dictionary.
E="$WORK/held"
make_dict "$E"
DOS=$(dos_dir "$E")
KELVX="$E" "$KXDICT" export >"$WORK/words.old"
window sh1 ""
wait_for sh1 '$'
held_lexorder sh1 "$E"
L1=$(child_named "$(pane_pid sh1)" LexOrder) || fail "no held LexOrder"
snapshot "$E" >"$WORK/files.before"
OUT=$(KELVX="$E" lexorder </dev/null 2>&1)
RC=$?
[ "$RC" -eq 1 ] || fail "second LexOrder: exit code $RC, expected 1"
[ "$OUT" = "$(in_use LexOrder "$L1")" ] || fail "second LexOrder said: [${OUT:0:300}]"
snapshot "$E" >"$WORK/files.after"
cmp -s "$WORK/files.before" "$WORK/files.after" || fail "the second LexOrder changed the dictionary"
(KELVX="$E" "$KXDICT" export >"$WORK/words.waited" 2>"$WORK/export.err"; echo $? >"$WORK/rc.export") &
(KELVX="$E" "$KXDICT" verify >"$WORK/verify.out" 2>&1; echo $? >"$WORK/rc.verify") &
sleep 1
[ ! -e "$WORK/rc.export" ] && [ ! -e "$WORK/rc.verify" ] || fail "kxdict did not wait for the rebuild"
keys sh1 C-q
wait_file "$WORK/rc.sh1"
[ "$(cat "$WORK/rc.sh1")" = 0 ] || fail "the held LexOrder ended with $(cat "$WORK/rc.sh1")"
wait_file "$WORK/rc.export"
wait_file "$WORK/rc.verify"
[ "$(cat "$WORK/rc.export")" = 0 ] || fail "waiting export: exit $(cat "$WORK/rc.export"): $(cat "$WORK/export.err")"
[ "$(cat "$WORK/rc.verify")" = 0 ] || fail "waiting verify: exit $(cat "$WORK/rc.verify"): $(cat "$WORK/verify.out")"
KELVX="$E" "$KXDICT" export >"$WORK/words.new"
cmp -s "$WORK/words.waited" "$WORK/words.new" || fail "the waiting export did not read the rebuilt dictionary"
cmp -s "$WORK/words.old" "$WORK/words.new" && fail "the rebuild changed nothing (the test shows nothing)"
[ "$(sort "$WORK/words.old")" = "$(sort "$WORK/words.new")" ] || fail "the rebuild lost or gained words"

finish
