#!/bin/bash
# run_rom.sh RUNNER ROM ARGS...: runs one shared test ROM through the runner,
# or reports the test as skipped (status 77) when the ROM is not there.
runner=$1
rom=$2
shift 2
if [ ! -f "$rom" ]; then
    echo "SKIPPED: test ROM not found: $rom (the shared test ROM folder is absent)"
    exit 77
fi
exec "$runner" "$@" "$rom"
