#!/bin/bash
# Every state the machine makes, it takes back, and the machine goes on as if never stopped:
# for each run of roms.list (and the homebrew games on every model), a state saved after N
# frames and loaded for one more frame saves the same state as N + 1 frames in one go.
#
#   state_roundtrip.sh HEADLESS TESTROMS ROMS_LIST
set -u
headless=$1 roms=$2 list=$3
if [ ! -d "$roms" ]; then
    echo "SKIPPED: no test ROM folder at $roms"
    exit 0
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/vantle-state.XXXXXX")
trap 'rm -rf "$work"' EXIT

# check MODEL ROM FRAMES: prints a line on a fault
check() {
    local model=$1 rom=$2 n=$3 tag
    tag=$(printf '%s' "$model $rom $n" | md5sum | cut -c1-16)
    local once="$work/$tag.once" split="$work/$tag.split" again="$work/$tag.again"
    "$headless" --quiet --hardware "$model" --frames $((n + 1)) --save-state "$once" "$roms/$rom" >/dev/null 2>&1
    "$headless" --quiet --hardware "$model" --frames "$n" --save-state "$split" "$roms/$rom" >/dev/null 2>&1
    if [ ! -s "$once" ] || [ ! -s "$split" ]; then
        echo "FAULT $model $rom after $n frames: no state written"
        return
    fi
    local said
    said=$("$headless" --quiet --hardware "$model" --frames 1 --load-state "$split" --save-state "$again" \
        "$roms/$rom" 2>&1 >/dev/null)
    if [ ! -s "$again" ]; then
        echo "FAULT $model $rom after $n frames: refused: $said"
    elif ! cmp -s "$once" "$again"; then
        echo "FAULT $model $rom after $n frames: the loaded machine went on differently"
    fi
    rm -f "$once" "$split" "$again"
}
export -f check
export headless roms work

# The cases, once: model, cartridge and frame count, one per line.
{
    grep -v '^#' "$list" | awk -F'|' 'NF >= 5 { print $2 "|" $5 }' | sort -u
    for game in 2048gb/2048.gb libbet/libbet.gb tobutobugirldeluxe/tobudx.gb big2small/big2small.gb; do
        for model in GB GBP SGB SGB2 GBC GBA; do
            echo "$model|homebrew/$game"
        done
    done
} | while IFS='|' read -r model rom; do
    for n in 3 61 400; do
        echo "$model|$rom|$n"
    done
done >"$work/cases"

while IFS='|' read -r model rom n; do
    printf '%s\0%s\0%s\0' "$model" "$rom" "$n"
done <"$work/cases" | xargs -0 -n 3 -P "${JOBS:-4}" bash -c 'check "$0" "$1" "$2"' >"$work/faults"

runs=$(wc -l <"$work/cases")
faults=$(wc -l <"$work/faults")
cat "$work/faults"
echo "$((runs - faults)) passed, $faults failed"
[ "$faults" = 0 ]
