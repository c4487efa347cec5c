#!/bin/sh
# cpu-usage.sh PID [SECONDS]
#   CPU time of a running process over a period (default 10 s), as a percentage
#   of one core (user + system time of all its threads, from /proc/PID/stat).
#
# cpu-usage.sh --demo BUILD_DIR [SECONDS]
#   The desktop program's figures under a private Xvfb: vantle-nocam runs the
#   demo cartridge paced, then paused (Ctrl+P in the screen window); beside
#   them the emulation's own cost, from the headless runner's frame rate.
#   Needs Xvfb and xdotool; uses vantle-xtool from the build folder.
set -eu

hz=$(getconf CLK_TCK)

ticks() {
    # Fields after the command name, which sits in parentheses and may hold spaces.
    sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}

measure() {  # measure PID SECONDS
    [ -r "/proc/$1/stat" ] || { echo "cpu-usage.sh: no process $1" >&2; exit 1; }
    t0=$(ticks "$1")
    s0=$(date +%s.%N)
    sleep "$2"
    t1=$(ticks "$1")
    s1=$(date +%s.%N)
    awk -v a="$t0" -v b="$t1" -v s="$s0" -v e="$s1" -v hz="$hz" \
        'BEGIN { printf "%.2f\n", (b - a) / hz / (e - s) * 100 }'
}

if [ "${1:-}" != "--demo" ]; then
    pid=${1:?usage: cpu-usage.sh PID [SECONDS] | --demo BUILD_DIR [SECONDS]}
    measure "$pid" "${2:-10}"
    exit 0
fi

build=$(cd "${2:?usage: cpu-usage.sh --demo BUILD_DIR [SECONDS]}" && pwd)
secs=${3:-10}
for f in vantle-nocam vantle-headless vantle-xtool demo.gb orvane.bin; do
    [ -e "$build/$f" ] || { echo "cpu-usage.sh: $build/$f is missing" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/vantle-cpu.XXXXXX")
app=
xvfb=
trap '[ -n "$app" ] && kill -9 "$app" 2>/dev/null; [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
cp "$build/vantle-nocam" "$build/demo.gb" "$build/orvane.bin" "$work/"
printf '[General]\r\n' >"$work/Vantle.ini"

Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
i=0
while [ ! -s "$work/display" ]; do
    i=$((i + 1)); [ $i -gt 100 ] && { echo "cpu-usage.sh: Xvfb did not start" >&2; exit 1; }
    sleep 0.1
done
DISPLAY=:$(cat "$work/display")
HOME=$work
export DISPLAY HOME
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

( cd "$work" && exec ./vantle-nocam demo.gb >/dev/null 2>&1 ) &
app=$!
i=0
until screen=$("$build/vantle-xtool" find "Vantle - Screen"); do
    i=$((i + 1)); [ $i -gt 200 ] && { echo "cpu-usage.sh: no screen window" >&2; exit 1; }
    sleep 0.1
done
sleep 2

fps=$("$build/vantle-headless" --quiet --bench --frames 3000 "$work/demo.gb" | sed -n 's/.* fps=\([0-9.]*\) .*/\1/p')
own=$(awk -v f="$fps" 'BEGIN { printf "%.2f", 59.7275 / f * 100 }')
running=$(measure "$app" "$secs")

xdotool windowfocus "$screen"
sleep 0.1
xdotool keydown ctrl keydown p
sleep 0.3
xdotool keyup p keyup ctrl
sleep 1
paused=$(measure "$app" "$secs")

printf 'demo, emulation alone (headless, %s fps): %s%% of a core at 59.73 frames/s\n' "$fps" "$own"
printf 'demo running paced (%s s):                %s%%\n' "$secs" "$running"
printf 'demo paused (%s s):                       %s%%\n' "$secs" "$paused"
