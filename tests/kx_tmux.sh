# Shared by the shell tests that run the programs in tmux: a private tmux server, windows
# of 80x25 running a command or an interactive shell with job control (dash), and the
# checks they share. Sourced; sets WORK (removed at the end) and FAILS.
need() { command -v "$1" >/dev/null 2>&1 || { echo "$1 not found: skipped"; exit 77; }; }
need tmux
need dash
export LC_ALL=C.UTF-8
WORK=$(mktemp -d /tmp/kxtestXXXXXX)
SOCK="$WORK/tmux.sock"
PANE_TERM=tmux-256color
infocmp "$PANE_TERM" >/dev/null 2>&1 || PANE_TERM=screen-256color
printf 'set -g default-terminal "%s"\nset -g status off\nset -g history-limit 2000\n' "$PANE_TERM" \
  >"$WORK/tmux.conf"
T() { tmux -u -S "$SOCK" -f "$WORK/tmux.conf" "$@"; }
cleanup() {
  T kill-server >/dev/null 2>&1
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
FAILS=0
fail() {
  echo "FAIL: $*"
  FAILS=$((FAILS + 1))
}
finish() {
  [ "$FAILS" -eq 0 ] && { echo "all passed"; exit 0; }
  echo "$FAILS failed"
  exit 1
}

# Window $1 running the command $2 (in $WORK, no core files), or with $2 empty an
# interactive dash whose prompt is "$ ". The first call starts the server.
window() {
  local cmd="cd '$WORK' && ulimit -c 0 && $2"
  [ -n "$2" ] || cmd="cd '$WORK' && ulimit -c 0 && exec env PS1='$ ' dash -i"
  if T has-session -t kx 2>/dev/null; then
    T new-window -d -t kx -n "$1" "$cmd"
  else
    T new-session -d -s kx -n "$1" -x 80 -y 25 "$cmd"
  fi
}
screen() { T capture-pane -p -t "kx:$1"; }
keys() { local w=$1; shift; T send-keys -t "kx:$w" "$@"; }
type_line() { T send-keys -t "kx:$1" -l "$2"; T send-keys -t "kx:$1" Enter; }
pane_tty() { T display -p -t "kx:$1" '#{pane_tty}'; }
pane_pid() { T display -p -t "kx:$1" '#{pane_pid}'; }

# Waits (up to 15 s) until window $1 shows the text $2.
wait_for() {
  local i
  for i in $(seq 1 150); do
    screen "$1" | grep -qF -- "$2" && return 0
    sleep 0.1
  done
  fail "window $1 never showed: $2"
  screen "$1" | sed 's/^/  | /'
  return 1
}
# Waits (up to 15 s) until the last line written in window $1 is the shell's prompt.
wait_prompt() {
  local i
  for i in $(seq 1 150); do
    [ "$(screen "$1" | grep -v '^$' | tail -1)" = '$' ] && return 0
    sleep 0.1
  done
  fail "window $1 never showed the prompt"
  return 1
}
# LexOrder run from $WORK, where its temporaries are made (the caller's current
# directory may be shared with other tests).
lexorder() { (cd "$WORK" && "$LEXORDER" "$@"); }
# Waits (up to 15 s) until the file $1 exists and is not empty.
wait_file() {
  local i
  for i in $(seq 1 150); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  fail "never written: $1"
  return 1
}
# The process named $2 among the children of process $1, once it is there (up to 15 s).
child_named() {
  local i p
  for i in $(seq 1 150); do
    for p in $(pgrep -P "$1"); do
      [ "$(cat /proc/$p/comm 2>/dev/null)" = "$2" ] && { echo "$p"; return 0; }
    done
    sleep 0.1
  done
  return 1
}
# Waits (up to 15 s) until process $1 is in state $2 (T stopped, S sleeping, ...).
wait_state() {
  local i
  for i in $(seq 1 150); do
    [ "$(awk '/^State:/ {print $2}' /proc/$1/status 2>/dev/null)" = "$2" ] && return 0
    sleep 0.1
  done
  fail "process $1 never reached state $2"
  return 1
}
# Names, inodes, sizes and checksums of the files in directory $1.
# A rebuild's new pair is made in the dictionary directory as $KX_DIC.IDX/.DAT; a run
# that a signal ends leaves them there for the next run to remove, so they are not part
# of what a snapshot compares (a second argument, "pair", says the same).
snapshot() { (cd "$1" && for f in *; do case $f in '$KX_DIC.'*) continue ;; esac; echo "$f $(stat -c '%i %s' "$f") $(md5sum <"$f")"; done); }
# The DOS form of a host directory, as the programs show DictionaryDir.
dos_dir() { printf 'C:%s\\' "$(printf '%s' "$1" | tr '/a-z' '\\A-Z')"; }
# A small dictionary of the bundled words, with words in its unsorted area as an editing
# session leaves them (a rebuild moves them into their buckets).
make_dict() {
  "$KXDICT" init "$1" >/dev/null || { echo "kxdict init $1 failed"; exit 1; }
  local w
  for w in ${2:-AAAUNSORTED QUOKKA}; do
    printf "\\$(printf '%03o' "${#w}")%s" "$w" >>"$1/KX_DIC.DAT"
  done
}
# Waits (up to 15 s) until some process holds a flock on the directory $1.
wait_locked() {
  local ino i
  ino=$(stat -c %i "$1")
  for i in $(seq 1 150); do
    grep -q "FLOCK .*:$ino " /proc/locks && return 0
    sleep 0.1
  done
  fail "nobody locked $1"
  return 1
}
# In window $1 (an interactive shell), LexOrder on the dictionary $2 held before its
# rounds: the terminal's output is stopped (Ctrl-S) before it starts, so it blocks in
# its first write of progress with the dictionary locked. keys $1 C-q lets it go on.
# Its exit code goes to $WORK/rc.$1, the terminal settings before and after to
# stty.before.$1 and stty.after.$1.
held_lexorder() {
  type_line "$1" "stty -g > stty.before.$1"
  # The shell must have written its next prompt: stopped output would hold it there.
  wait_file "$WORK/stty.before.$1"
  wait_prompt "$1"
  keys "$1" C-s
  type_line "$1" "KELVX='$2' '$LEXORDER'; echo \$? > rc.$1; stty -g > stty.after.$1"
  wait_locked "$2" || { screen "$1" | sed 's/^/  | /'; return 1; }
}
