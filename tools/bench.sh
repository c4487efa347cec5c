#!/bin/bash
# tools/bench.sh [--callgrind] [--frames N]: builds Release in build/bench, writes the
# fixture cartridges and prints the emulation speed of each.
#
# --callgrind also counts host instructions per emulated frame: each cartridge
# runs N and N+K frames under callgrind and the difference is divided by K,
# so the start-up cost cancels out. The games in ../shared/testroms/homebrew run too
# when the folder is there, each on the model its header asks for.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench
frames=3000
callgrind=0
while [ $# -gt 0 ]; do
    case "$1" in
        --callgrind) callgrind=1 ;;
        --frames) frames=$2; shift ;;
        -h | --help) sed -n '2,8p' "$0"; exit 0 ;;
        *) echo "bench.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
if [ $callgrind = 1 ] && ! command -v valgrind >/dev/null; then
    echo "bench.sh: --callgrind needs valgrind (apt-get install valgrind)" >&2
    exit 2
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANTLE_TESTS=OFF -DVANTLE_DESKTOP=OFF >/dev/null
cmake --build "$build" --target vantle-headless vantle-mkfixtures -j"$(nproc)" >/dev/null
runner=$build/vantle-headless
"$build/vantle-mkfixtures" "$build/fixtures"

# Host instructions executed by one run of `frames` frames.
instructions() {
    local out
    out=$(mktemp)
    valgrind --tool=callgrind --callgrind-out-file="$out" "$runner" --quiet --frames "$2" "$1" >/dev/null 2>&1
    awk '/^(summary|totals):/ { print $2; exit }' "$out"
    rm -f "$out"
}

warm=100
span=600
roms=("$build"/fixtures/*.gb)
homebrew=${VANTLE_HOMEBREW:-$root/../shared/testroms/homebrew}
for game in 2048gb/2048.gb libbet/libbet.gb tobutobugirldeluxe/tobudx.gb big2small/big2small.gb; do
    [ -f "$homebrew/$game" ] && roms+=("$homebrew/$game")
done
echo "Vantle benchmark: $frames frames per cartridge, Release build ($(uname -m), $(nproc) cores)"
if [ $callgrind = 1 ]; then
    printf '%-10s %10s %10s %16s\n' ROM fps realtime "M instr/frame"
else
    printf '%-10s %10s %10s\n' ROM fps realtime
fi
status=0
for rom in "${roms[@]}"; do
    name=$(basename "$rom" .gb)
    line=$("$runner" --quiet --bench --frames "$frames" "$rom") || status=1
    fps=$(sed -n 's/.* fps=\([0-9.]*\).*/\1/p' <<<"$line")
    realtime=$(sed -n 's/.* realtime=\([0-9.]*\).*/\1/p' <<<"$line")
    if [ $callgrind = 1 ]; then
        a=$(instructions "$rom" $warm)
        b=$(instructions "$rom" $((warm + span)))
        per=$(awk -v a="$a" -v b="$b" -v k=$span 'BEGIN { printf "%.3f", (b - a) / k / 1e6 }')
        printf '%-10s %10s %10s %16s\n' "$name" "$fps" "x$realtime" "$per"
    else
        printf '%-10s %10s %10s\n' "$name" "$fps" "x$realtime"
    fi
done
if [ $callgrind = 1 ]; then
    echo "(instructions per frame: callgrind, frames $warm to $((warm + span)); goals: spin 0.6 M, 2048 0.5 M, libbet 0.6 M, tobudx 0.8 M, big2small 0.6 M)"
fi
exit $status
