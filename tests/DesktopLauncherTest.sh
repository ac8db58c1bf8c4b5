#!/bin/sh
# The desktop launcher: the first start makes ~/VelmoraUpdater with Drivers/,
# QxrDoc/ and README.txt and starts the program there; a later start keeps
# the user's README.txt. A stand-in program records where it was started.
#   DesktopLauncherTest.sh LAUNCHER
set -eu
launcher="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/bin"
printf '#!/bin/sh\npwd > "%s/started-in"\n' "$scratch" > "$scratch/bin/velmora-updater"
chmod +x "$scratch/bin/velmora-updater"

fail () { echo "FAIL: $*"; exit 1; }

(cd / && HOME="$scratch/home" PATH="$scratch/bin:$PATH" "$launcher")
folder="$scratch/home/VelmoraUpdater"
[ "$(cat "$scratch/started-in")" = "$folder" ] || fail "started in $(cat "$scratch/started-in"), not $folder"
[ -d "$folder/Drivers" ] && [ -d "$folder/QxrDoc" ] || fail "Drivers/ or QxrDoc/ missing"
grep -q "Drivers/" "$folder/README.txt" && grep -q "QxrDoc/" "$folder/README.txt" || fail "README.txt does not say what goes where"

echo "my notes" > "$folder/README.txt"
rm "$scratch/started-in"
(cd / && HOME="$scratch/home" PATH="$scratch/bin:$PATH" "$launcher")
[ "$(cat "$scratch/started-in")" = "$folder" ] || fail "second start not in $folder"
[ "$(cat "$folder/README.txt")" = "my notes" ] || fail "README.txt replaced on a later start"
echo "desktop launcher: PASS"
