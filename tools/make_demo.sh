#!/usr/bin/env bash
# Makes the demo dictionary directory (default ./demo) from the bundled word list, unless
# it is there already, and appends a few words to its unsorted area as an editing session
# would, so that LEXIMEND's section "!" lists them and the next LexOrder run sorts them in.
# Then it lists three users with personal dictionaries in KXUSRDIC.IDX.
#
# Usage: tools/make_demo.sh [BUILD_DIR] [DEMO_DIR]   (defaults: build, demo)
set -euo pipefail
build=${1:-build}
demo=${2:-demo}
[ -d "$demo" ] && exit 0
"$build/tools/kxdict" init "$demo"
for word in QUOKKA WOMBATS ZYDECO NARWHALS; do
  # A word record: the length byte, then the characters.
  printf "\\$(printf '%03o' "${#word}")%s" "$word" >>"$demo/KX_DIC.DAT"
done
echo "Added 4 words to the unsorted area of $demo/KX_DIC.DAT (section \"!\" in LEXIMEND)."
# Three users with small personal dictionaries (Home in LEXIMEND lists them, PgUp
# promotes a word into the main dictionary); Night Owl's begins with a "*PDF*" marker.
# ALPINE and COOKIE are in the main dictionary already, the other words are not.
kxdict_user() { KELVX="$demo" "$build/tools/kxdict" user add "$@"; }
kxdict_user --marker "Night Owl" <(printf '%s\n' nocturne owlet nightjar midnight insomnia)
kxdict_user "Blue Mountaintop" <(printf '%s\n' alpine summit crampon scree bivouac glacier)
kxdict_user "Webmaster" <(printf '%s\n' cookie favicon hyperlink webpage)
