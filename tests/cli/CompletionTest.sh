#!/bin/bash
# The bash completion of the command-line updater, driven as bash drives it:
# the words so far in COMP_WORDS, the completion function called, its
# answers read from COMPREPLY. What it offers must be exactly what the
# program's help declares: the commands, each command's options, the models.
#   CompletionTest.sh COMPLETION PROGRAM
set -eu
completion="$(realpath "$1")" program="$(realpath "$2")"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin" "$scratch/work/Firmware"
ln -s "$program" "$scratch/bin/velmora-updater-cli"
touch "$scratch/work/Firmware/QM4200_20240115.bin" "$scratch/work/Firmware/QM310_20240115.ROM" \
      "$scratch/work/Firmware/notes.txt"
PATH="$scratch/bin:$PATH"
cd "$scratch/work"

source "$completion"
failed=0

# complete "WORDS ...": COMPREPLY for the last word (empty after a trailing
# blank); words with blanks in them are parted by '|' instead.
complete_line () {
    local line="$1" separator=" "
    [[ "$line" == *"|"* ]] && separator="|"
    IFS="$separator" read -r -a COMP_WORDS <<< "$line"
    [[ "$line" == *"$separator" ]] && COMP_WORDS+=("")
    COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
    COMPREPLY=()
    _velmora_updater_cli || true
}

# expect "WORDS ..." "an answer that must be there" ["an answer that must not be"]
expect () {
    local line="$1" wanted="$2" unwanted="${3:-}"
    complete_line "$line"
    local answers=" ${COMPREPLY[*]} "
    if [[ "$answers" != *" $wanted "* ]]; then
        echo "FAIL: '$line' offers [${COMPREPLY[*]}], without '$wanted'"; failed=1
    fi
    if [[ -n "$unwanted" && "$answers" == *" $unwanted "* ]]; then
        echo "FAIL: '$line' offers '$unwanted'"; failed=1
    fi
}

# expect_exactly "WORDS ..." "the answers, one a line": the same set, in any order.
expect_exactly () {
    local line="$1" wanted="$2" offered
    complete_line "$line"
    offered="$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort -u)"
    wanted="$(printf '%s\n' "$wanted" | sed '/^$/d' | sort -u)"
    if [[ "$offered" != "$wanted" ]]; then
        echo "FAIL: '$line' offers what the help does not declare, or leaves out what it does:"
        diff <(echo "$wanted") <(echo "$offered") | sed -n 's/^</  declared, not offered:/p; s/^>/  offered, not declared:/p'
        failed=1
    fi
}

# From the help texts: the commands, the option names of each help's rows,
# the models listed under --model.
help_commands () { velmora-updater-cli --help | awk '/^Commands/ { f = 1; next } /^$/ { f = 0 } f { print $1 }'; }
help_options () {
    velmora-updater-cli "$@" --help | awk '/^  -/ {
        names = substr ($0, 3); sub (/  .*/, "", names)
        n = split (names, each, ", "); for (i = 1; i <= n; i++) { split (each[i], w, " "); print w[1] } }'
}
help_models () {
    velmora-updater-cli update --help | awk '/^  --model/ { f = 1; next } f && /^  [^ ]/ { f = 0 }
        f && seen { print } f && /refused\):/ { seen = 1 }' | sed 's/^ *//' | tr '\n' ' ' | sed 's/, */\n/g; s/ *$//' | sed '$a\'
}

commands="$(help_commands)"
[[ "$(echo "$commands" | wc -l)" -eq 5 ]] || { echo "FAIL: the help lists the commands [$commands]"; failed=1; }
expect_exactly "velmora-updater-cli " "$commands
$(help_options)"
for command in $commands; do
    expect_exactly "velmora-updater-cli $command -" "$(help_options "$command")"
done
expect_exactly "velmora-updater-cli update --model " "$(help_models | while read -r m; do printf '%q\n' "$m"; done)"
[[ "$(help_models | wc -l)" -ge 10 ]] || { echo "FAIL: the help lists the models [$(help_models)]"; failed=1; }

expect "velmora-updater-cli up" "update" "list"
expect "velmora-updater-cli --json h" "history"
expect "velmora-updater-cli --folder work --" "--port"
expect "velmora-updater-cli update --" "--dry-run"
expect "velmora-updater-cli update -" "-y"
expect "velmora-updater-cli verify --" "--all" "--dry-run"
expect "velmora-updater-cli history --" "--since" "--all"
expect "velmora-updater-cli history --" "--last" "--trace"
expect "velmora-updater-cli re" "replay" "history"
expect "velmora-updater-cli replay --" "--folder" "--trace"
expect "velmora-updater-cli --trace t.trace --" "--trace-level"
expect "velmora-updater-cli update --model QM3" "QM310" "QM4200"
expect "velmora-updater-cli verify --model vex" 'Vexar\ 65' "Vexar"
expect "velmora-updater-cli|verify|--model|Vexar\\ 6" 'Vexar\ 65' 'Vexar\ 35'
expect "velmora-updater-cli verify --model \"Vexar" "Vexar 65" 'Vexar\ 65'
expect_exactly "velmora-updater-cli update Firmware/" "Firmware/QM4200_20240115.bin
Firmware/QM310_20240115.ROM"
expect "velmora-updater-cli --folder " "Firmware"
expect "velmora-updater-cli --trace " "Firmware"
expect_exactly "velmora-updater-cli history --since " ""

exit $failed
