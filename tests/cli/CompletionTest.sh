#!/bin/bash
# The bash completion of the command-line updater, driven as bash drives it:
# the words so far in COMP_WORDS, the completion function called, its
# answers read from COMPREPLY. The models come from the program's own --help.
#   CompletionTest.sh COMPLETION PROGRAM
set -eu
completion="$(realpath "$1")" program="$(realpath "$2")"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin" "$scratch/work/Firmware"
ln -s "$program" "$scratch/bin/velmora-updater-cli"
touch "$scratch/work/Firmware/QM4200_20240115.bin" "$scratch/work/Firmware/notes.txt"
PATH="$scratch/bin:$PATH"
cd "$scratch/work"

source "$completion"
failed=0

# expect "WORDS ..." "an answer that must be there" ["an answer that must not be"]
expect () {
    local line="$1" wanted="$2" unwanted="${3:-}"
    read -r -a COMP_WORDS <<< "$line"
    [[ "$line" == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
    COMPREPLY=()
    _velmora_updater_cli
    local answers=" ${COMPREPLY[*]} "
    if [[ "$answers" != *" $wanted "* ]]; then
        echo "FAIL: '$line' offers [${COMPREPLY[*]}], without '$wanted'"; failed=1
    fi
    if [[ -n "$unwanted" && "$answers" == *" $unwanted "* ]]; then
        echo "FAIL: '$line' offers '$unwanted'"; failed=1
    fi
}

expect "velmora-updater-cli " "update"
expect "velmora-updater-cli up" "update" "list"
expect "velmora-updater-cli --json h" "history"
expect "velmora-updater-cli --folder work --" "--port"
expect "velmora-updater-cli update --" "--dry-run"
expect "velmora-updater-cli verify --" "--all" "--dry-run"
expect "velmora-updater-cli history --" "--since" "--all"
expect "velmora-updater-cli update --model " "QM4200"
expect "velmora-updater-cli update --model QM3" "QM310" "QM4200"
expect "velmora-updater-cli update Firmware/" "Firmware/QM4200_20240115.bin" "Firmware/notes.txt"
expect "velmora-updater-cli --folder " "Firmware"

exit $failed
