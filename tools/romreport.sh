#!/bin/bash
# tools/romreport.sh [-j N] [FILTER]: runs the shared test ROMs through
# vantle-headless and prints a pass/fail table.
#
# The runs are the lines of tests/roms/roms.list (the same list the ctest
# ROM tests come from); FILTER (a grep pattern) keeps only the lines that
# match it, e.g. "mooneye", "GBC|" or "dmg_sound". The LIST column says
# "test" for a ctest test, "known" for one named in
# tests/roms/known_failing.txt, "report" for a report-only run. Under the
# table: the runs listed as known failing that pass now, and the ctest runs
# that fail without being listed.
#
# The runner is taken from $VANTLE_HEADLESS, or built in build/report. The
# ROMs come from $VANTLE_TESTROMS, default ../shared/testroms beside the
# repository.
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

# The runs: USE|MODEL|VERDICT|FRAMES|ROM|PICTURE (see tests/roms/roms.list).
list_jobs() { grep -E '^(test|report)\|' "$root/tests/roms/roms.list"; }
# The known failing runs: MODEL|ROM.
known=$(grep -E '^[A-Za-z0-9]+\|' "$root/tests/roms/known_failing.txt" | cut -d'|' -f1,2)

run_job() {
    local IFS='|'
    read -r use hw verdict frames rom picture <<<"$1"
    local args=(--quiet --hardware "$hw" --frames "$frames")
    case "$verdict" in
        serial) args+=(--until Passed) ;;
        ram) args+=(--blargg-ram) ;;
        mooneye) args+=(--mooneye) ;;
        screen-at-ldbb) args+=(--screen-at-ldbb) ;;
    esac
    case "$picture" in
        "") ;;
        tests/*) args+=(--expect-screen "$ROOT/$picture") ;;
        *) args+=(--expect-screen "$ROMS/$picture") ;;
    esac
    if [ "$use" = test ] && grep -qxF "$hw|$rom" <<<"$KNOWN"; then
        use=known
    fi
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
    printf '%s|%s|%s|%s|%s|%s\n' "$result" "$hw" "$use" "$verdict" "$rom" "$detail"
}
export -f run_job
export RUNNER=$runner ROMS=$roms KNOWN=$known ROOT=$root

results=$(list_jobs | grep -- "$filter" | tr '\n' '\0' | xargs -0 -P "$jobs" -I{} bash -c 'run_job "$1"' _ {} |
    sort -t'|' -k5,5 -k2,2)

printf '%-7s %-4s %-6s %-14s %-62s %s\n' RESULT HW LIST MODE ROM DETAIL
while IFS='|' read -r result hw use verdict rom detail; do
    [ -n "$result" ] && printf '%-7s %-4s %-6s %-14s %-62s %s\n' "$result" "$hw" "$use" "$verdict" "$rom" "$detail"
done <<<"$results"
pass=$(grep -c '^PASS|' <<<"$results")
total=$(grep -c . <<<"$results")
tests=$(grep -c -E '^[A-Z]+\|[^|]*\|(test|known)\|' <<<"$results")
tests_pass=$(grep -c -E '^PASS\|[^|]*\|(test|known)\|' <<<"$results")
echo
echo "romreport: $pass of $total ROM runs pass; of the $tests ctest runs, $tests_pass pass"
grep -E '^PASS\|[^|]*\|known\|' <<<"$results" | awk -F'|' '{ printf "  listed as known failing, passes now: %s %s\n", $2, $5 }'
grep -E '^[A-Z]+\|[^|]*\|test\|' <<<"$results" | grep -v '^PASS|' |
    awk -F'|' '{ printf "  fails, not listed in known_failing.txt: %s %s\n", $2, $5 }'
exit 0
