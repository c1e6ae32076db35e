#!/usr/bin/env bash
# The spell checker against hunspell, one run each, side by side, on the same vocabulary
# (a hunspell dictionary made from the same word list: a count line, the words, and an
# .aff with SET UTF-8, TRY (the list's letters, most frequent first) and WORDCHARS).
#
# 1. Checking: words a second of `kxdict spell FILE` and `hunspell -l FILE` on about
#    TEXT_MB MB (4 unless set) of the repository's own prose (README.md and the manual
#    pages, repeated), against Debian's wamerican list (about 102,000 words), with the
#    peak memory of each. Targets: at least 3 times hunspell's rate, at no more memory.
# 2. Suggestions: TYPOS typos (1,000 unless set), each one random edit (a letter put in,
#    left out, changed or two swapped, chosen with a fixed seed) of a random word of the
#    list that is not itself a word of it; the rate at which the word edited is the first
#    suggestion and among the first five, for `kxdict suggest` and `hunspell -a`, and the
#    time a word (a run on all the typos less a run on one, so that loading the dictionary
#    is not counted), on wamerican and on a list of WORDS (5,000,000 unless set) random
#    words of 6 to 12 letters. Targets: at least hunspell's rates, under 5 ms a word at
#    100,000 words and under 50 ms at 5 million. hunspell is slow there: it is given
#    HUNSPELL_BIG_TYPOS of the typos (100 unless set).
#
# Usage: bench/spell_bench.sh [BUILD_DIR]   (default: build, the release preset)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
build=${1:-build}
text_mb=${TEXT_MB:-4}
typos=${TYPOS:-1000}
big_words=${WORDS:-5000000}
big_typos=${HUNSPELL_BIG_TYPOS:-100}

. bench/common.sh
if ! command -v hunspell >/dev/null; then
  sudo=(); [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y hunspell </dev/null
fi
bench_setup spell-bench "$build"
kxdict=$repo/$build/tools/kxdict
[ -x "$kxdict" ] || { echo "no kxdict in $build" >&2; exit 1; }
hunspell --version | head -n 1

# timed OUTFILE CMD...: "seconds peak_kib" of one run of CMD (its output to $work/out).
timed() {
  local out=$1; shift
  local t0 t1 rc=0
  t0=$EPOCHREALTIME
  /usr/bin/time -f %M -o "$work/mem" "$@" >"$work/out" 2>"$work/err" || rc=$?
  t1=$EPOCHREALTIME
  # 1: a word unknown (123 through xargs)
  [ "$rc" -le 1 ] || [ "$rc" -eq 123 ] || { echo "failed ($rc): $*" >&2; cat "$work/err" >&2; exit 1; }
  echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }') $(tail -n 1 "$work/mem")" >"$out"
}

# make_hunspell LIST PREFIX: PREFIX.dic and PREFIX.aff of the list's words.
make_hunspell() {
  local list=$1 prefix=$2
  { wc -l <"$list"; cat "$list"; } >"$prefix.dic"
  local try
  try=$(LC_ALL=C awk '{ n = length($0); for (i = 1; i <= n; i++) c[substr($0, i, 1)]++ }
    END { for (k in c) if (k ~ /[A-Za-z]/) print c[k], k }' "$list" | sort -rn | awk '{ printf "%s", $2 }')
  printf 'SET UTF-8\nTRY %s\nWORDCHARS '"'"'-\n' "$try" >"$prefix.aff"
}

# make_typos LIST COUNT SEED OUT: "typo word" lines, each typo one random edit of a word
# of the list made of letters only, and not a word of the list itself (case ignored).
make_typos() {
  LC_ALL=C awk -v count="$2" -v seed="$3" '
    { w[NR] = $0; known[tolower($0)] = 1 }
    END {
      srand(seed)
      letters = "abcdefghijklmnopqrstuvwxyz"
      made = 0
      while (made < count) {
        word = w[1 + int(rand() * NR)]
        n = length(word)
        if (n < 3 || word !~ /^[A-Za-z]+$/) continue
        kind = int(rand() * 4)
        p = 1 + int(rand() * n)
        c = substr(letters, 1 + int(rand() * 26), 1)
        if (kind == 0) t = substr(word, 1, p - 1) c substr(word, p)            # one too many
        else if (kind == 1) t = substr(word, 1, p - 1) substr(word, p + 1)     # left out
        else if (kind == 2) t = substr(word, 1, p - 1) c substr(word, p + 1)   # changed
        else {                                                                 # swapped
          if (p == n) p = n - 1
          t = substr(word, 1, p - 1) substr(word, p + 1, 1) substr(word, p, 1) substr(word, p + 2)
        }
        if (tolower(t) in known || t in seen) continue
        seen[t] = 1
        print t, word
        made++
      }
    }' "$1" >"$4"
}

# rates TYPOS ANSWERS: "first top5" percentages; ANSWERS has "typo<TAB>s1|s2|..." lines.
rates() {
  LC_ALL=C awk -F '\t' 'NR == FNR { split($0, a, " "); want[a[1]] = tolower(a[2]); n++; next }
    {
      k = split($2, s, "|")
      if (k >= 1 && tolower(s[1]) == want[$1]) first++
      for (i = 1; i <= k && i <= 5; i++) if (tolower(s[i]) == want[$1]) { five++; break }
    }
    END { printf "%.1f %.1f", 100 * first / n, 100 * five / n }' "$1" "$2"
}

# kx_answers / hun_answers OUT: the suggestions of each typo of $work/t.typos.
kx_answers() {
  sed -e 's/^\([^:]*\): (none)$/\1\t/' -e 's/^\([^:]*\): \(.*\)$/\1\t\2/' -e 's/, /|/g' "$1"
}
hun_answers() {
  awk '/^& / { w = $2; sub(/^[^:]*: /, ""); gsub(/, /, "|"); print w "\t" $0 }
       /^# / { print $2 "\t" }' "$1"
}

per_word_ms() {  # per_word_ms ALL_SECONDS ONE_SECONDS COUNT
  awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN { printf "%.3f", 1000 * (a - b) / (n - 1) }'
}

echo
echo "== 1. Checking: kxdict spell against hunspell -l, vocabulary of Debian's wamerican"
LC_ALL=C grep -v '^$' /usr/share/dict/american-english >"$work/words.txt"
"$kxdict" init "$work/dict" "$work/words.txt" >/dev/null
export KELVX=$work/dict
make_hunspell "$work/words.txt" "$work/en"
: >"$work/text.txt"
while [ "$(stat -c %s "$work/text.txt")" -lt $((text_mb * 1000000)) ]; do
  cat README.md man/*.1 >>"$work/text.txt"
done
text_words=$(LC_ALL=C grep -oE "[A-Za-z]+(['-][A-Za-z]+)*" "$work/text.txt" | wc -l)
echo "text: $(stat -c %s "$work/text.txt") bytes, $text_words words; vocabulary: $(wc -l <"$work/words.txt") words"
timed "$work/t.kx" "$kxdict" spell "$work/text.txt"
kx_unknown=$(wc -l <"$work/out")
timed "$work/t.hun" hunspell -d "$work/en" -l "$work/text.txt"
hun_unknown=$(wc -l <"$work/out")
read -r kt km <"$work/t.kx"
read -r ht hm <"$work/t.hun"
printf '%-22s %10s %14s %10s %15s\n' "" seconds "words/second" "peak KiB" "unknown listed"
printf '%-22s %10.3f %14.0f %10s %15s\n' "kxdict spell" "$kt" "$(awk -v n="$text_words" -v t="$kt" 'BEGIN { print n / t }')" "$km" "$kx_unknown"
printf '%-22s %10.3f %14.0f %10s %15s\n' "hunspell -l" "$ht" "$(awk -v n="$text_words" -v t="$ht" 'BEGIN { print n / t }')" "$hm" "$hun_unknown"
echo "rate ratio (kxdict/hunspell): $(awk -v a="$ht" -v b="$kt" 'BEGIN { printf "%.2f", a / b }') (target at least 3.00);" \
  "memory ratio: $(awk -v a="$km" -v b="$hm" 'BEGIN { printf "%.2f", a / b }') (target at most 1.00)"
echo "(kxdict spell lists a word once a line it stands on, hunspell -l every time)"

# suggest_round NAME LIST DICTDIR HUNPREFIX HUNTYPOS
suggest_round() {
  local name=$1 list=$2 dir=$3 hun=$4 hun_typos=$5
  make_typos "$list" "$typos" 4242 "$work/t.typos"
  awk '{ print $1 }' "$work/t.typos" >"$work/typos.txt"
  head -n 1 "$work/typos.txt" >"$work/typo1.txt"
  # kxdict suggest: all the typos as arguments (in turns of 1,000), and one.
  timed "$work/t.kall" xargs -a "$work/typos.txt" -d '\n' -n 1000 env KELVX="$dir" "$kxdict" suggest --
  kx_answers "$work/out" >"$work/kx.answers"
  timed "$work/t.kone" xargs -a "$work/typo1.txt" -d '\n' env KELVX="$dir" "$kxdict" suggest --
  # hunspell -a: one line a typo.
  head -n "$hun_typos" "$work/typos.txt" | sed 's/^/^/' >"$work/hun.in"
  head -n "$hun_typos" "$work/t.typos" >"$work/t.hun.typos"
  timed "$work/t.hall" hunspell -d "$hun" -a "$work/hun.in"
  hun_answers "$work/out" >"$work/hun.answers"
  head -n 1 "$work/hun.in" >"$work/hun1.in"
  timed "$work/t.hone" hunspell -d "$hun" -a "$work/hun1.in"
  read -r ka kam <"$work/t.kall"; read -r ko _ <"$work/t.kone"
  read -r ha ham <"$work/t.hall"; read -r ho _ <"$work/t.hone"
  read -r kf k5 <<<"$(rates "$work/t.typos" "$work/kx.answers")"
  read -r hf h5 <<<"$(rates "$work/t.hun.typos" "$work/hun.answers")"
  echo "vocabulary: $name; typos: $typos for kxdict suggest, $hun_typos for hunspell -a"
  printf '%-18s %8s %8s %12s %14s %10s\n' "" "first %" "top 5 %" "ms a word" "load+all s" "peak KiB"
  printf '%-18s %8s %8s %12s %14.3f %10s\n' "kxdict suggest" "$kf" "$k5" "$(per_word_ms "$ka" "$ko" "$typos")" "$ka" "$kam"
  printf '%-18s %8s %8s %12s %14.3f %10s\n' "hunspell -a" "$hf" "$h5" "$(per_word_ms "$ha" "$ho" "$hun_typos")" "$ha" "$ham"
  if [ "$hun_typos" -lt "$typos" ]; then
    read -r sf s5 <<<"$(rates "$work/t.hun.typos" "$work/kx.answers")"
    printf '%-18s %8s %8s   (kxdict suggest on the %s typos hunspell had)\n' "" "$sf" "$s5" "$hun_typos"
  fi
}

echo
echo "== 2. Suggestions, vocabulary of Debian's wamerican"
suggest_round "wamerican, $(wc -l <"$work/words.txt") words" "$work/words.txt" "$work/dict" "$work/en" "$typos"
echo "targets: rates at least hunspell's; under 5 ms a word"

echo
echo "== 3. Suggestions, $big_words random words"
awk -v n="$big_words" 'BEGIN {
    srand(777)
    for (i = 0; i < n; i++) {
      m = 6 + int(rand() * 7); w = ""
      for (k = 0; k < m; k++) w = w sprintf("%c", 97 + int(rand() * 26))
      print w
    }
  }' | LC_ALL=C sort -u >"$work/big.txt"
"$kxdict" init "$work/bigdict" "$work/big.txt" >/dev/null
make_hunspell "$work/big.txt" "$work/big"
suggest_round "random, $(wc -l <"$work/big.txt") words" "$work/big.txt" "$work/bigdict" "$work/big" "$big_typos"
echo "targets: rates at least hunspell's; under 50 ms a word"
