#!/bin/bash
# tools/romreport.sh [-j N] [FILTER]: runs the shared test ROMs through
# vantle-headless and prints a pass/fail table. Informational: many of these
# tests check timing inside an instruction and are expected to fail.
#
# FILTER (a grep pattern) keeps only the matching ROM paths. The runner is
# taken from $VANTLE_HEADLESS, or built in build/report. The ROMs come from
# $VANTLE_TESTROMS, default ../shared/testroms beside the repository.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
if [ "${1:-}" = "-j" ]; then
    jobs=$2
    shift 2
fi
filter=${1:-.}
roms=${VANTLE_TESTROMS:-$root/../shared/testroms}
if [ ! -d "$roms" ]; then
    echo "SKIPPED: no test ROM folder at $roms"
    exit 0
fi
roms=$(cd "$roms" && pwd)

runner=${VANTLE_HEADLESS:-}
if [ -z "$runner" ]; then
    cmake -S "$root" -B "$root/build/report" -DCMAKE_BUILD_TYPE=Release -DVANTLE_TESTS=OFF -DVANTLE_DESKTOP=OFF \
        >/dev/null || exit 2
    cmake --build "$root/build/report" --target vantle-headless -j"$jobs" >/dev/null || exit 2
    runner=$root/build/report/vantle-headless
fi

# One job per line: MODE|HARDWARE|FRAMES|ROM|PICTURE
#   serial  --until Passed            ram  --blargg-ram
#   mooneye --mooneye                 screen  --expect-screen PICTURE
list_jobs() {
    local b=blargg e=expected/blargg t
    for hw in GB GBC; do
        for t in "$b"/cpu_instrs/individual/*.gb "$b"/cpu_instrs/cpu_instrs.gb "$b"/instr_timing/instr_timing.gb \
                 "$b"/mem_timing/individual/*.gb "$b"/mem_timing/mem_timing.gb; do
            echo "serial|$hw|7200|$t|"
        done
        for t in "$b"/mem_timing-2/rom_singles/*.gb "$b"/mem_timing-2/mem_timing.gb; do
            echo "ram|$hw|7200|$t|"
        done
        echo "screen|$hw|1800|$b/halt_bug.gb|$e/halt_bug-dmg-cgb.png"
    done
    for t in "$b"/oam_bug/rom_singles/*.gb "$b"/oam_bug/oam_bug.gb "$b"/dmg_sound/rom_singles/*.gb \
             "$b"/dmg_sound/dmg_sound.gb; do
        echo "ram|GB|7200|$t|"
    done
    for t in "$b"/cgb_sound/rom_singles/*.gb "$b"/cgb_sound/cgb_sound.gb; do
        echo "ram|GBC|7200|$t|"
    done
    echo "screen|GBC|1800|$b/interrupt_time/interrupt_time.gb|$e/interrupt_time/interrupt_time-cgb.png"
    echo "screen|GB|1800|$b/interrupt_time/interrupt_time.gb|$e/interrupt_time/interrupt_time-dmg.png"
    for t in mooneye/mooneye-gb/acceptance/*.gb mooneye/mooneye-gb/acceptance/*/*.gb \
             mooneye/mooneye-gb/emulator-only/*/*.gb mooneye/mooneye-gb/misc/*.gb mooneye/mooneye-gb/misc/*/*.gb; do
        local name=${t##*/}
        name=${name%.gb}
        local hw=GB
        case "$name" in
            *-sgb2) hw=SGB2 ;;
            *-S | *-sgb) hw=SGB ;;
            *-mgb) hw=GBP ;;
            *-A) hw=GBA ;;
            *-C | *-cgb*) hw=GBC ;;
        esac
        echo "mooneye|$hw|7170|$t|"
    done
    local m=mooneye/mooneye-gb/manual-only/sprite_priority.gb
    echo "screen|GB|600|$m|expected/mooneye/sprite_priority-dmg.png"
    echo "screen|GBC|600|$m|expected/mooneye/sprite_priority-cgb.png"
}

run_job() {
    local IFS='|'
    read -r mode hw frames rom picture <<<"$1"
    local args=(--quiet --hardware "$hw" --frames "$frames")
    case "$mode" in
        serial) args+=(--until Passed) ;;
        ram) args+=(--blargg-ram) ;;
        mooneye) args+=(--mooneye) ;;
        screen) args+=(--expect-screen "$ROMS/$picture") ;;
    esac
    local out err status result detail
    out=$(mktemp)
    err=$(mktemp)
    timeout -k 5 300 "$RUNNER" "${args[@]}" "$ROMS/$rom" >"$out" 2>"$err" </dev/null
    status=$?
    case $status in
        0) result=PASS ;;
        1) result=FAIL ;;
        2) result=ERROR ;;
        124 | 137) result=TIMEOUT ;;
        *) result=CRASH ;;
    esac
    # The last two lines of what the runner said: the failure code, the registers or the pixels.
    if [ "$result" = PASS ]; then
        detail=
    else
        detail=$(cat "$out" "$err" | grep -v '^serial output:$' | grep -v '^[[:space:]]*$' | tail -n 2 |
            tr '\n' ' ' | cut -c1-90)
    fi
    rm -f "$out" "$err"
    printf '%s|%s|%s|%s|%s\n' "$result" "$hw" "$mode" "$rom" "$detail"
}
export -f run_job
export RUNNER=$runner ROMS=$roms

results=$(cd "$roms" && list_jobs | grep -- "$filter" | tr '\n' '\0' | xargs -0 -P "$jobs" -I{} bash -c 'run_job "$1"' _ {} |
    sort -t'|' -k4,4 -k2,2)

printf '%-7s %-4s %-7s %-62s %s\n' RESULT HW MODE ROM DETAIL
while IFS='|' read -r result hw mode rom detail; do
    [ -n "$result" ] && printf '%-7s %-4s %-7s %-62s %s\n' "$result" "$hw" "$mode" "$rom" "$detail"
done <<<"$results"
pass=$(grep -c '^PASS|' <<<"$results")
total=$(grep -c . <<<"$results")
echo
echo "romreport: $pass of $total ROM runs pass"
