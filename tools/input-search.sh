#!/bin/bash
# tools/input-search.sh [-j N] [-n RUNS] [-f FRAMES] [-s SEED] [-t FRAMES] [-o DIR] ROM [MODEL...]
#
# Runs a cartridge through vantle-headless with random input scripts and keeps
# the ones that stop the machine (an undefined opcode) or crash the runner.
# Each run gets its own seed; a script holds runs of idle frames, one button
# tapped every 2-3 frames, several tapped every frame, several held, a random
# walk over all eight and Start/A mashing.
#
#   -j N       runs at a time (default 4)
#   -n RUNS    runs per model (default 20)
#   -f FRAMES  frames per run (default 13000)
#   -s SEED    the first seed (default 1); a run is repeated by its seed
#   -t FRAMES  frames of trace kept before a stop (default 2)
#   -o DIR     where scripts, messages and traces of failing runs go
#              (default input-search, made if missing)
#   MODEL      SGB, SGB2, GB, ... (default SGB SGB2)
#
# For a stop after F frames, DIR keeps MODEL-SEED.keys (the script),
# MODEL-SEED.txt (the runner's message and registers) and MODEL-SEED.trace
# (every instruction of the last frames: the state after F-T frames is saved
# and the rest is run again from it with the trace on). One line per run is
# printed: "ok", "STOP after F frames" or "CRASH status S".
#
# The runner is taken from $VANTLE_HEADLESS, or build/release/vantle-headless.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
runner=${VANTLE_HEADLESS:-$root/build/release/vantle-headless}

if [ "${1:-}" = "--one" ]; then
    # --one ROM MODEL SEED FRAMES TRACE DIR: one run (the worker of the search).
    rom=$2 model=$3 seed=$4 frames=$5 trace=$6 dir=$7
    name="$model-$seed"
    keys="$dir/$name.keys"
    awk -v seed="$seed" -v frames="$frames" '
    function pick(n) { return int(rand() * n) }
    function say(f, what, mask,    b, line) {
        line = ""
        for (b = 0; b < 8; b++)
            if (int(mask / 2 ^ b) % 2)
                line = line " " name[b]
        if (line != "")
            print f, what line
    }
    BEGIN {
        split("a b select start up right down left", n, " ")
        for (b = 0; b < 8; b++)
            name[b] = n[b + 1]
        srand(seed)
        f = 0; held = 0
        while (f < frames) {
            len = 30 + pick(600); mode = pick(7); set = pick(256); one = 2 ^ pick(8); slow = 2 + pick(2)
            for (i = 0; i < len && f < frames; i++) {
                if (mode == 0) want = 0
                else if (mode == 1) want = int(i / slow) % 2 ? one : 0
                else if (mode == 2) want = i % 2 ? set : 0
                else if (mode == 3) want = set
                else if (mode == 4) { want = held; if (pick(4) == 0) { b = 2 ^ pick(8); want = int(held / b) % 2 ? held - b : held + b } }
                else if (mode == 5) want = i % 40 < 4 ? 8 : (i % 40 >= 12 && i % 40 < 20 ? 1 : 0)
                else want = pick(2) ? pick(256) : held
                press = 0; release = 0
                for (b = 0; b < 8; b++) {
                    w = int(want / 2 ^ b) % 2; h = int(held / 2 ^ b) % 2
                    if (w && !h) press += 2 ^ b
                    if (h && !w) release += 2 ^ b
                }
                say(f, "press", press); say(f, "release", release)
                held = want; f++
            }
        }
    }' > "$keys"
    out=$("$runner" --quiet --hardware "$model" --frames "$frames" --input "$keys" "$rom" 2>&1)
    status=$?
    if [ $status -eq 0 ]; then
        rm -f "$keys"
        echo "$name: ok"
        exit 0
    fi
    printf '%s\n' "$out" > "$dir/$name.txt"
    stopped=$(printf '%s\n' "$out" | sed -n 's/.*the machine stopped after \([0-9]*\) frames.*/\1/p' | head -n 1)
    if [ $status -ne 1 ] || [ -z "$stopped" ]; then
        echo "$name: CRASH status $status"
        exit 0
    fi
    # The last frames again, from a state saved before them, with the trace on.
    from=$((stopped > trace ? stopped - trace : 0))
    state="$dir/$name.state"
    rm -f "$state"
    if [ $from -gt 0 ]; then
        awk -v to="$from" '$1 < to' "$keys" > "$dir/$name.before"
        "$runner" --quiet --hardware "$model" --frames "$from" --input "$dir/$name.before" --save-state "$state" "$rom" \
            > /dev/null 2>&1
    fi
    # The keys held at the split are pressed at frame 0 of the second run.
    awk -v from="$from" '
    $1 < from { for (i = 3; i <= NF; i++) held[$i] = ($2 == "press") }
    $1 >= from {
        if (!done) { line = ""; for (k in held) if (held[k]) line = line " " k; if (line != "") print 0, "press" line; done = 1 }
        $1 -= from; print
    }' "$keys" > "$dir/$name.after"
    load=()
    [ -f "$state" ] && load=(--load-state "$state")
    "$runner" --quiet --hardware "$model" --frames $((stopped - from + 1)) --input "$dir/$name.after" "${load[@]}" \
        --trace "$dir/$name.trace" --trace-frames $((stopped - from + 1)) "$rom" > /dev/null 2>&1
    rm -f "$dir/$name.before" "$dir/$name.after" "$state"
    echo "$name: STOP after $stopped frames"
    exit 0
fi

jobs=4 runs=20 frames=13000 seed=1 trace=2 dir=input-search
while getopts "j:n:f:s:t:o:" opt; do
    case $opt in
    j) jobs=$OPTARG ;;
    n) runs=$OPTARG ;;
    f) frames=$OPTARG ;;
    s) seed=$OPTARG ;;
    t) trace=$OPTARG ;;
    o) dir=$OPTARG ;;
    *) sed -n '2,/^set -u/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
if [ $# -lt 1 ]; then
    sed -n '2,/^set -u/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
    exit 2
fi
rom=$1
shift
models=${*:-SGB SGB2}
if [ ! -x "$runner" ]; then
    echo "input-search: no runner at $runner (build it, or set VANTLE_HEADLESS)" >&2
    exit 2
fi
if [ ! -f "$rom" ]; then
    echo "input-search: no cartridge at $rom" >&2
    exit 2
fi
mkdir -p "$dir" || exit 2
for model in $models; do
    for ((i = 0; i < runs; i++)); do
        echo "$model $((seed + i))"
    done
done | xargs -P "$jobs" -L 1 sh -c 'exec "$0" --one "$1" "$5" "$6" "$2" "$3" "$4"' "$0" "$rom" "$frames" "$trace" "$dir" \
    | tee "$dir/runs.txt"
echo "$(grep -c ': ok$' "$dir/runs.txt") ok, $(grep -c ': STOP' "$dir/runs.txt") stopped, $(grep -c ': CRASH' "$dir/runs.txt") crashed; see $dir"
