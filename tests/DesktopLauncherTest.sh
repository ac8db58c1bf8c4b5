#!/bin/sh
# The desktop launcher: the first start makes ~/VelmoraUpdater with Drivers/,
# QxrDoc/ and README.txt and starts the program there; a later start keeps
# the user's README.txt; a program next to the launcher comes before one on
# PATH; and a start that cannot go on tells the desktop why and exits non-zero
# without starting the program. Stand-in programs record where they started.
#   DesktopLauncherTest.sh LAUNCHER
set -eu
case $1 in
    /*) launcher="$1" ;;
    *) launcher="$PWD/$1" ;;
esac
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
rm "$scratch/started-in"

# Copies of the launcher: one with a stand-in program next to it, one alone.
mkdir "$scratch/beside" "$scratch/alone" "$scratch/tell"
for dir in beside alone; do
    cp "$launcher" "$scratch/$dir/velmora-updater-launch"
    chmod +x "$scratch/$dir/velmora-updater-launch"
done
printf '#!/bin/sh\npwd > "%s/started-beside"\n' "$scratch" > "$scratch/beside/velmora-updater"
chmod +x "$scratch/beside/velmora-updater"

# Started by a relative path, the program next to the launcher is used, not
# the one on PATH, and still in the working folder.
(cd "$scratch" && HOME="$scratch/home" PATH="$scratch/bin:$PATH" ./beside/velmora-updater-launch)
[ "$(cat "$scratch/started-beside")" = "$folder" ] || fail "the program next to the launcher was not started in $folder"
[ ! -e "$scratch/started-in" ] || fail "the program on PATH was started, not the one next to the launcher"
rm "$scratch/started-beside"

# Failures. A stand-in notify-send, first on PATH, records what the desktop
# is told; the rest of PATH holds the shell's tools but no velmora-updater.
cat > "$scratch/tell/notify-send" <<EOF
#!/bin/sh
printf '%s\n' "\$@" > "$scratch/told"
EOF
chmod +x "$scratch/tell/notify-send"
home="$scratch/failing-home"
# case | launcher copy | set-up in $home | what the message must name
while IFS='|' read -r name dir setup names; do
    if [ "$dir" = alone ] && { [ -e /usr/bin/velmora-updater ] || [ -e /bin/velmora-updater ]; }; then
        echo "SKIP $name: velmora-updater is installed in /usr/bin or /bin"
        continue
    fi
    rm -rf "$home" "$scratch/told" "$scratch/stderr"
    mkdir "$home"
    eval "$setup"
    status=0
    (cd "$home" && HOME="$home" PATH="$scratch/tell:/usr/bin:/bin" "$scratch/$dir/velmora-updater-launch") \
        </dev/null 2>"$scratch/stderr" || status=$?
    [ "$status" -ne 0 ] || fail "$name: exit status 0"
    [ ! -e "$scratch/started-beside" ] && [ ! -e "$scratch/started-in" ] || fail "$name: the program was started"
    [ -e "$scratch/told" ] || fail "$name: nothing shown on the desktop"
    grep -qF -- "$names" "$scratch/told" || fail "$name: the desktop was told \"$(cat "$scratch/told")\", not naming $names"
    grep -qF -- "$names" "$scratch/stderr" || fail "$name: standard error got \"$(cat "$scratch/stderr")\", not naming $names"
done <<'CASES'
folder is a file|beside|: > "$home/VelmoraUpdater"|~/VelmoraUpdater is a file
Drivers is a file|beside|mkdir "$home/VelmoraUpdater" && : > "$home/VelmoraUpdater/Drivers"|~/VelmoraUpdater/Drivers is a file
QxrDoc is a file|beside|mkdir "$home/VelmoraUpdater" && : > "$home/VelmoraUpdater/QxrDoc"|~/VelmoraUpdater/QxrDoc is a file
README.txt cannot be written|beside|mkdir "$home/VelmoraUpdater" && ln -s "$scratch/nowhere/README.txt" "$home/VelmoraUpdater/README.txt"|~/VelmoraUpdater/README.txt could not be written
program not found|alone|:|velmora-updater was not found
CASES
echo "desktop launcher: PASS"
