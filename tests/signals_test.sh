#!/usr/bin/env bash
# The signal table on the real programs, in tmux with an interactive shell (dash, with
# job control) as a user has it:
# - Ctrl-\ (SIGQUIT) during a LexOrder run: it ends by the signal, the terminal's
#   settings afterwards equal those before, and the dictionary is the old pair.
# - SIGTSTP during a LexOrder run: while it is stopped the terminal is the shell's
#   (echo, canonical mode); after fg the run completes and the settings are restored;
#   after bg it completes in the background without taking the terminal.
# - SIGTSTP and fg for LEXIMEND: the shell's screen while it is stopped, the editor's
#   screen redrawn cell for cell after; Ctrl-Z typed stays a key.
# - LexOrder's keys on a terminal: an arrow or a function key is one key and is
#   discarded; only Esc ends the run, however fast its rounds are (the Esc typed before
#   them is decided before the pairs change places), and its temporaries are deleted.
#   A closed output pipe does not end the run.
# A LexOrder run is held before its rounds by stopping the terminal's output (Ctrl-S)
# before it starts, so every signal and key reaches it mid-run, whatever the machine's
# speed. Usage: signals_test.sh LEXIMEND LEXORDER KXDICT. Exit 77 (skipped) without tmux.
set -u
LEXIMEND=$(readlink -f "$1")
LEXORDER=$(readlink -f "$2")
KXDICT=$(readlink -f "$3")
. "$(dirname "$0")/kx_tmux.sh"

modes() { stty -F "$(pane_tty "$1")" -a | tr ' ' '\n' | grep -xE -- '-?(echo|icanon)' | tr '\n' ' '; }
same_settings() {
  cmp -s "$WORK/stty.before.$1" "$WORK/stty.after.$1" ||
    fail "$2: terminal settings before [$(cat "$WORK/stty.before.$1")] after [$(cat "$WORK/stty.after.$1" 2>/dev/null)]"
}

# --- Ctrl-\ while LexOrder runs.
D="$WORK/quit"
make_dict "$D"
snapshot "$D" pair >"$WORK/quit.before"
window q ""
wait_for q '$'
held_lexorder q "$D"
keys q 'C-\'
keys q C-q
wait_file "$WORK/rc.q"
[ "$(cat "$WORK/rc.q")" = 131 ] || fail "Ctrl-\\: LexOrder ended with $(cat "$WORK/rc.q"), expected 131 (SIGQUIT)"
wait_file "$WORK/stty.after.q"
same_settings q "Ctrl-\\"
snapshot "$D" pair >"$WORK/quit.after"
cmp -s "$WORK/quit.before" "$WORK/quit.after" || fail "Ctrl-\\: the dictionary is not the old pair"

# --- SIGTSTP while LexOrder runs, then fg.
D="$WORK/stop"
make_dict "$D"
window s ""
wait_for s '$'
held_lexorder s "$D"
L=$(child_named "$(pane_pid s)" LexOrder) || fail "no LexOrder in window s"
[ "$(modes s)" = "-icanon -echo " ] || fail "LexOrder's keyboard mode is [$(modes s)]"
kill -TSTP "$L"
keys s C-q
wait_state "$L" T
wait_for s "Stopped"
[ "$(modes s)" = "icanon echo " ] || fail "stopped LexOrder left the terminal [$(modes s)]"
# The shell went on with the rest of the line when the job stopped; fg gives the run's
# own exit code.
wait_file "$WORK/stty.after.s"
rm -f "$WORK/rc.s" "$WORK/stty.after.s"
type_line s fg
wait_for s "New dictionary datafiles created"
type_line s "echo \$? > rc.s; stty -g > stty.after.s"
wait_file "$WORK/rc.s"
[ "$(cat "$WORK/rc.s")" = 0 ] || fail "LexOrder after fg ended with $(cat "$WORK/rc.s")"
wait_file "$WORK/stty.after.s"
same_settings s "SIGTSTP and fg"
[ -e "$D/KX_IDX.BAK" ] || fail "LexOrder after fg did not complete the rebuild"

# --- SIGTSTP, then bg: the run completes in the background and leaves the terminal's
# modes to the shell.
D="$WORK/bg"
make_dict "$D"
window b ""
wait_for b '$'
held_lexorder b "$D"
L=$(child_named "$(pane_pid b)" LexOrder) || fail "no LexOrder in window b"
kill -TSTP "$L"
keys b C-q
wait_state "$L" T
wait_prompt b
type_line b bg
for i in $(seq 1 150); do
  state=$(awk '/^State:/ {print $2}' /proc/$L/status 2>/dev/null)
  [ -z "$state" ] || [ "$state" = Z ] && break
  sleep 0.1
done
[ -z "$state" ] || [ "$state" = Z ] || { fail "LexOrder after bg is in state $state"; kill -KILL "$L"; }
wait_for b "New dictionary datafiles created"
[ "$(modes b)" = "icanon echo " ] || fail "LexOrder in the background took the terminal [$(modes b)]"

# --- LEXIMEND: SIGTSTP, the shell's screen, fg, the same screen again.
D="$WORK/edit"
make_dict "$D"
window e ""
wait_for e '$'
type_line e "stty -g > stty.before.e"
type_line e "KELVX='$D' '$LEXIMEND'"
wait_for e "Current Dictionary Section: ABASEMENT" || finish
keys e Down
keys e Down
sleep 0.5
T capture-pane -p -e -t kx:e >"$WORK/screen.before"
E=$(child_named "$(pane_pid e)" LEXIMEND) || fail "no LEXIMEND in window e"
kill -TSTP "$E"
wait_state "$E" T
wait_for e "Stopped"
screen e | grep -q "Current Dictionary Section" && fail "the editor's screen stayed while it was stopped"
[ "$(modes e)" = "icanon echo " ] || fail "stopped LEXIMEND left the terminal [$(modes e)]"
type_line e fg
wait_for e "Current Dictionary Section: ABASEMENT"
sleep 0.5
T capture-pane -p -e -t kx:e >"$WORK/screen.after"
cmp -s "$WORK/screen.before" "$WORK/screen.after" ||
  { fail "the editor's screen after fg differs"; diff "$WORK/screen.before" "$WORK/screen.after" | head -10; }
# Ctrl-Z typed is the key 26 of the raw keyboard, not a stop.
keys e C-z
sleep 0.5
[ "$(awk '/^State:/ {print $2}' /proc/$E/status)" != T ] || { fail "Ctrl-Z typed in LEXIMEND stopped it"; kill -CONT "$E"; }
keys e Down
sleep 0.3
keys e Escape
for i in $(seq 1 150); do kill -0 "$E" 2>/dev/null || break; sleep 0.1; done
type_line e "stty -g > stty.after.e"
wait_file "$WORK/stty.after.e"
same_settings e "LEXIMEND after SIGTSTP and fg"

# --- Keys on a terminal: an arrow and a function key are discarded, Esc ends the run.
D="$WORK/keys"
make_dict "$D"
window k ""
wait_for k '$'
held_lexorder k "$D"
keys k Up
keys k F5
keys k C-q
wait_file "$WORK/rc.k"
wait_for k "New dictionary datafiles created"
screen k | grep -q "Program Terminated" && fail "an arrow or function key ended the run"
D="$WORK/esc"
make_dict "$D"
snapshot "$D" >"$WORK/esc.before"
rm -f "$WORK/rc.k"
held_lexorder k "$D"
keys k Escape
keys k C-q
wait_file "$WORK/rc.k"
wait_for k "Program Terminated."
snapshot "$D" >"$WORK/esc.after"
cmp -s "$WORK/esc.before" "$WORK/esc.after" || fail "Esc: the dictionary was changed"
[ -e "$D/\$KX_DIC.IDX" ] || [ -e "$D/\$KX_DIC.DAT" ] && fail "Esc: the temporaries were left"
# From a pipe every byte counts: the Esc of an arrow's sequence ends the run.
D="$WORK/pipe"
make_dict "$D"
OUT=$(printf '\033[A' | KELVX="$D" lexorder 2>&1)
printf '%s' "$OUT" | grep -q "Program Terminated." || fail "Esc from a pipe did not end the run"

# --- A closed output pipe: the run goes on to its end; when some of its lines could not
# be written (head has gone by then), exit code 1 and one line on standard error say so.
broken_pipe="LexOrder: cannot write the standard output: Broken pipe"
D="$WORK/head"
make_dict "$D"
KELVX="$D" lexorder </dev/null 2>"$WORK/head.err" | head -c 1 >/dev/null
RC=${PIPESTATUS[0]}
{ [ "$RC" -eq 1 ] && [ "$(cat "$WORK/head.err")" = "$broken_pipe" ]; } ||
  { [ "$RC" -eq 0 ] && [ ! -s "$WORK/head.err" ]; } ||
  fail "LexOrder | head: exit code $RC, on standard error [$(head -c 300 "$WORK/head.err")]"
[ -e "$D/KX_IDX.BAK" ] || fail "LexOrder | head: no rebuild"
KELVX="$D" "$KXDICT" verify >/dev/null || fail "LexOrder | head: the new pair is not sound"
# A pipe whose reader is gone before the first line: fd 5 is the FIFO's only reader, and
# it is closed before LexOrder starts.
D="$WORK/noreader"
make_dict "$D"
mkfifo "$WORK/noreader.fifo"
(cd "$WORK" && KELVX="$D" sh -c 'exec 5<&-; exec "$0" </dev/null' "$LEXORDER" \
  5<>"$WORK/noreader.fifo" >"$WORK/noreader.fifo" 2>"$WORK/noreader.err")
RC=$?
[ "$RC" -eq 1 ] || fail "LexOrder into a pipe without a reader: exit code $RC, expected 1"
[ "$(cat "$WORK/noreader.err")" = "$broken_pipe" ] ||
  fail "LexOrder into a pipe without a reader said: [$(head -c 300 "$WORK/noreader.err")]"
[ -e "$D/KX_IDX.BAK" ] || fail "LexOrder into a pipe without a reader: no rebuild"
KELVX="$D" "$KXDICT" verify >/dev/null || fail "LexOrder into a pipe without a reader: the new pair is not sound"

finish
