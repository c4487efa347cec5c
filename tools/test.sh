#!/bin/bash
# tools/test.sh: the project's test command.
#
# Checks the layout of the C++ sources (tools/format.sh --check); builds Release,
# ASan+UBSan and (with clang) the fuzz targets; runs every test
# (test ROM suites included) on the Release and the sanitizer builds, and the
# cartridge-loader, Super Game Boy link, printer, symbol-file, cheat-file, link cable, save state and zip
# fuzzers for 60 seconds each;
# with tools/core-only.sh present, also the core without the desktop on a
# machine without SDL or GTK headers; builds the Debian package and installs it into a
# clean Debian 12 root (tools/package-check.sh; skipped when not root). Exits non-zero
# when any stage fails.
#
# Tests labelled known_failing (tests/roms/known_failing.txt says why) are left
# out; afterwards they run once on the Release build, and those that pass are
# named (informational: take their lines out of the list).
#
#   FUZZ_SECONDS=N   fuzz for N seconds (0 skips the fuzz stage)
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}
start=$(date +%s)
failed=()

stage() { echo; echo "==== $* (at $(($(date +%s) - start)) s)"; }
fail() { failed+=("$1"); echo "==== FAILED: $1"; }

stage "Layout (tools/format.sh --check)"
if command -v clang-format >/dev/null; then
    tools/format.sh --check || fail "layout: run tools/format.sh"
else
    fail "layout (clang-format not installed)"
fi

stage "Release build"
if cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null &&
    cmake --build build/release -j"$jobs"; then
    release_built=1
else
    release_built=0
    fail "Release build"
fi

stage "ASan+UBSan build"
if cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTLE_SANITIZE=ON >/dev/null &&
    cmake --build build/asan -j"$jobs"; then
    asan_built=1
else
    asan_built=0
    fail "ASan+UBSan build"
fi

if [ "$release_built" = 1 ]; then
    stage "Release tests"
    (cd build/release && ctest -j"$jobs" -LE known_failing --output-on-failure) || fail "Release tests"
fi

if [ "$release_built" = 1 ]; then
    stage "Known failing tests (Release, informational)"
    (cd build/release && ctest -j"$jobs" -L known_failing >known_failing.log 2>&1)
    passing=$(sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) \.*  *Passed.*/\1/p' build/release/known_failing.log)
    if [ -n "$passing" ]; then
        echo "Listed in tests/roms/known_failing.txt, but these pass now:"
        printf '  %s\n' $passing
    else
        echo "none of the known failing tests passes"
    fi
fi

if [ "$release_built" = 1 ] && [ -x tools/package-check.sh ]; then
    stage "Debian package: built, installed on a clean Debian 12 root, removed"
    tools/package-check.sh build/release || fail "Debian package (tools/package-check.sh)"
fi

if [ -x tools/core-only.sh ]; then
    stage "Core only: no desktop, no SDL or GTK headers"
    tools/core-only.sh || fail "core-only build and tests"
fi

# fuzz NAME CORPUS [OPTION...]: runs build/fuzz/NAME on build/fuzz/CORPUS for
# $fuzz_seconds; a fault fails the stage (the reproducer stays in build/fuzz).
fuzz() {
    _f_name=$1 _f_corpus=$2
    shift 2
    if (cd build/fuzz && ./"$_f_name" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -print_final_stats=1 "$@" \
        "$_f_corpus" >"$_f_name.log" 2>&1); then
        grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|Done )' "build/fuzz/$_f_name.log" || true
    else
        tail -n 60 "build/fuzz/$_f_name.log"
        fail "$_f_name found a fault (reproducer in build/fuzz)"
    fi
}

# new_corpus NAME: an empty seed folder build/fuzz/NAME.
new_corpus() { rm -rf "build/fuzz/$1" && mkdir -p "build/fuzz/$1"; }

if [ "$fuzz_seconds" -gt 0 ]; then
    stage "Fuzz build"
    if ! command -v clang++ >/dev/null; then
        fail "fuzz (clang++ not installed)"
    elif mkdir -p build/fuzz && cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DVANTLE_FUZZ=ON -DVANTLE_SANITIZE=ON -DVANTLE_TESTS=OFF -DVANTLE_DESKTOP=OFF >/dev/null &&
        cmake --build build/fuzz --target fuzz_load fuzz_sgb fuzz_symbols fuzz_cheats fuzz_printer fuzz_state fuzz_link \
            fuzz_zip vantle-mkfixtures \
            -j"$jobs" >build/fuzz/build.log 2>&1; then

        stage "Fuzzing the cartridge loader for $fuzz_seconds s"
        # Seeds: the fixture cartridges behind a hardware byte (automatic, GB, SGB, GBC).
        new_corpus corpus
        rm -rf build/fuzz/fixtures
        build/fuzz/vantle-mkfixtures build/fuzz/fixtures
        for rom in build/fuzz/fixtures/*.gb; do
            for hw in 0 1 3 5; do
                { printf "\\x0$hw"; cat "$rom"; } >"build/fuzz/corpus/$(basename "$rom" .gb)-$hw"
            done
        done
        fuzz fuzz_load corpus

        stage "Fuzzing the Super Game Boy link for $fuzz_seconds s"
        # Seeds: a four-player request with joypad reads, a border transfer, attribute blocks.
        new_corpus sgb-corpus
        zeros='\000\000\000\000\000\000\000\000\000\000\000\000\000\000'
        printf "\100\211\003$zeros\060\040\200\020\060\200" >build/fuzz/sgb-corpus/mlt
        printf "\240\000\000\377\125\252\100\231\000$zeros\100\241\000$zeros\340\344" >build/fuzz/sgb-corpus/border
        printf "\100\042\003\007\033\000\000\023\021$zeros\340\344" >build/fuzz/sgb-corpus/blk
        fuzz fuzz_sgb sgb-corpus

        stage "Fuzzing symbol files for $fuzz_seconds s"
        new_corpus sym-corpus
        printf '; rgblink\n00:0150 Start\n00:0153 Start.loop\n01:4000 Func\n00:c000 wBuffer\n' >build/fuzz/sym-corpus/rgbds
        printf '[labels]\n01:48c6 clear_vram\n[definitions]\n00000010 _sizeof_x\n' >build/fuzz/sym-corpus/wla
        fuzz fuzz_symbols sym-corpus -max_len=4096

        stage "Fuzzing cheat files and codes for $fuzz_seconds s"
        # Seeds: a list of both code kinds, on and off, named and not; codes alone.
        new_corpus cht-corpus
        printf '# cheats\non 010238CD Lives\noff 00A-17B-C49 Jump\non 81FF00A0\non 935500D0 bank\n' \
            >build/fuzz/cht-corpus/list
        printf 'on 00A-17B\r\non 01ff80ff high\n' >build/fuzz/cht-corpus/crlf
        printf '010238CD\n00A-17B-C49\n00A17BC49\n' >build/fuzz/cht-corpus/codes
        fuzz fuzz_cheats cht-corpus -max_len=8192

        stage "Fuzzing the printer for $fuzz_seconds s"
        # Seeds: initialise, a compressed data packet, print, a status query.
        new_corpus corpus-printer
        p=build/fuzz/corpus-printer
        printf '\x88\x33\x01\x00\x00\x00\x01\x00\x00\x00' >"$p/init"
        printf '\x88\x33\x04\x01\x04\x00\x81\xff\x00\x05\x8e\x01\x00\x00' >"$p/data"
        printf '\x88\x33\x02\x00\x04\x00\x01\x13\xe4\x40\x3e\x01\x00\x00' >"$p/print"
        printf '\x88\x33\x0f\x00\x00\x00\x0f\x00\x00\x00' >"$p/status"
        cat "$p/init" "$p/data" "$p/data" "$p/print" >"$p/job"
        fuzz fuzz_printer corpus-printer

        stage "Fuzzing the link cable's packet reader for $fuzz_seconds s"
        # Seeds: a hello, promises, a transfer of the other side, its goodbye (clocks little-endian).
        new_corpus link-corpus
        l=build/fuzz/link-corpus
        printf 'VANTLE-LINK 1 model=1\n' >"$l/hello"
        printf 'P\000\020\000\000\000\000\000\000P\000\000\001\000\000\000\000\000' >"$l/promises"
        printf 'P\000\040\000\000\000\000\000\000E\000\040\000\000\000\000\000\000\125' >"$l/event"
        printf 'P\000\000\000\000\000\000\000\100B\000\000\001\000\000\000\000\000' >"$l/bye"
        fuzz fuzz_link link-corpus -max_len=512

        stage "Fuzzing the save state loader for $fuzz_seconds s"
        # Seeds, written by the target: its base states (seven workout cartridges, each at
        # several moments) unchanged, as raw files, and with single changes in each chunk.
        # A state that runs for a minute is a hang.
        new_corpus corpus-state
        if (cd build/fuzz && VANTLE_STATE_SEEDS=corpus-state ./fuzz_state -runs=0 corpus-state >fuzz-state-seeds.log 2>&1); then
            fuzz fuzz_state corpus-state -timeout=60
        else
            tail -n 60 build/fuzz/fuzz-state-seeds.log
            fail "fuzz_state could not write its seeds"
        fi

        stage "Fuzzing zipped cartridges for $fuzz_seconds s"
        # Seeds, written by the target: a fixture cartridge stored, deflated and beside other
        # files, an archive with no cartridge, and a small bomb.
        new_corpus corpus-zip
        if (cd build/fuzz && VANTLE_ZIP_SEEDS=corpus-zip ./fuzz_zip -runs=0 corpus-zip >fuzz-zip-seeds.log 2>&1); then
            fuzz fuzz_zip corpus-zip -max_len=65536
        else
            tail -n 30 build/fuzz/fuzz-zip-seeds.log
            fail "fuzz_zip could not write its seeds"
        fi
    else
        tail -n 40 build/fuzz/build.log 2>/dev/null
        fail "fuzz build"
    fi
fi

if [ "$asan_built" = 1 ]; then
    stage "ASan+UBSan tests"
    (cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest -j"$jobs" -LE known_failing --output-on-failure) || fail "ASan+UBSan tests"
fi

if [ ${#failed[@]} -gt 0 ]; then
    echo
    echo "tools/test.sh: failed after $(($(date +%s) - start)) s: ${failed[*]}"
    exit 1
fi
echo
echo "tools/test.sh: every stage passed in $(($(date +%s) - start)) s"
