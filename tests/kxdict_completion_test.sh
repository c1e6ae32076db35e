#!/usr/bin/env bash
# kxdict's bash completion in a real interactive bash, in tmux: Tab pressed as a user
# presses it, the line read back from the screen. A directory completes with a slash and
# no space after (the path can go on), a user's name holding a blank stays one word,
# user export and promote (and --user) complete the users of the dictionary the line
# names, help completes the commands, and the new commands and options complete. Once
# with bash-completion's helpers loaded (where installed) and once without.
# Usage: kxdict_completion_test.sh kxdict COMPLETION_SCRIPT. Skipped (77) without tmux.
set -u
kxdict=$(readlink -f "$1") completion=$(readlink -f "$2")
. "$(dirname "$0")/kx_tmux.sh"
need bash

cd "$WORK"
"$kxdict" init demo >/dev/null
"$kxdict" --dir demo user add "Night Owl" >/dev/null
"$kxdict" --dir demo user add "Blue Mountaintop" >/dev/null
"$kxdict" --dir demo user add "Webmaster" >/dev/null
mkdir -p "dicts/one dict"
: >"my words.txt"

shells=(plain)
bc=""
for f in /usr/share/bash-completion/bash_completion /etc/bash_completion; do
  [ -f "$f" ] && { bc=$f; shells+=(helpers); break; }
done
[ -n "$bc" ] || echo "note: bash-completion is not installed: only completion without its helpers tried"
for s in "${shells[@]}"; do
  {
    echo "PS1='$ '"
    echo "PATH='$(dirname "$kxdict")':\$PATH"
    [ "$s" = helpers ] && echo ". '$bc'"
    echo ". '$completion'"
  } >"$WORK/rc.$s"
  window "$s" "exec env -u KELVX TERM=$PANE_TERM bash --noprofile --rcfile '$WORK/rc.$s' -i"
  wait_for "$s" '$' || finish
done

# complete SHELL TYPED WANT: types TYPED, presses Tab, types a bar; the line then reads
# "$ " WANT "|" (WANT ending in a blank where completion put a space after the word).
complete_line() {
  local s=$1 typed=$2 want=$3 i line
  keys "$s" C-u C-k
  T send-keys -t "kx:$s" -l "$typed"
  keys "$s" Tab
  sleep 0.3
  T send-keys -t "kx:$s" -l '|'
  for i in $(seq 1 50); do
    line=$(screen "$s" | grep -v '^$' | tail -1)
    [ "$line" = "\$ $want|" ] && return 0
    sleep 0.1
  done
  fail "$s: '$typed' + Tab gave [$line], expected [\$ $want|]"
}

for s in "${shells[@]}"; do
  complete_line "$s" 'kxdict --dir dem' 'kxdict --dir demo/'
  complete_line "$s" 'kxdict --dir=dem' 'kxdict --dir=demo/'
  complete_line "$s" 'kxdict --dir dicts/one' 'kxdict --dir dicts/one\ dict/'
  complete_line "$s" 'kxdict init dem' 'kxdict init demo/'
  complete_line "$s" 'kxdict --dir demo relocate dem' 'kxdict --dir demo relocate demo/'
  complete_line "$s" 'kxdict merge my' 'kxdict merge my\ words.txt '
  complete_line "$s" 'kxdict merge my\ w' 'kxdict merge my\ words.txt '
  complete_line "$s" 'kxdict merge "my w' 'kxdict merge "my words.txt" '
  complete_line "$s" 'kxdict --dir demo user export Ni' 'kxdict --dir demo user export Night\ Owl '
  complete_line "$s" 'kxdict --dir demo user export Night\ O' 'kxdict --dir demo user export Night\ Owl '
  complete_line "$s" 'kxdict --dir demo user promote "Bl' 'kxdict --dir demo user promote "Blue Mountaintop" '
  complete_line "$s" 'kxdict --dir demo user promote --quiet We' 'kxdict --dir demo user promote --quiet Webmaster '
  complete_line "$s" 'kxdict --dir demo spell --user Bl' 'kxdict --dir demo spell --user Blue\ Mountaintop '
  complete_line "$s" 'kxdict --dir demo user export --format hunspell Webmaster my' \
    'kxdict --dir demo user export --format hunspell Webmaster my\ words.txt '
  complete_line "$s" 'kxdict help rel' 'kxdict help relocate '
  complete_line "$s" 'kxdict help us' 'kxdict help user '
  complete_line "$s" 'kxdict di' 'kxdict diff '
  complete_line "$s" 'kxdict diff --ba' 'kxdict diff --backup '
  complete_line "$s" 'kxdict diff --dir dem' 'kxdict diff --dir demo/'
  complete_line "$s" 'kxdict export --so' 'kxdict export --sorted '
  complete_line "$s" 'kxdict export --format hu' 'kxdict export --format hunspell '
  complete_line "$s" 'kxdict add --fo' 'kxdict add --format '
  complete_line "$s" 'kxdict check --qu' 'kxdict check --quiet '
  complete_line "$s" 'kxdict user list --na' 'kxdict user list --names '
  complete_line "$s" 'kxdict -' 'kxdict -'
done
finish
