# Shared part of the desktop program's tests. Sourced by each test with the
# arguments: PROGRAM BUILD_DIR HEADLESS PNGCMP XTOOL SOURCE_DIR.
#
# Each test gets its own X server (Xvfb picks a free display and tells us on
# a descriptor, so tests can run in parallel) and its own folder holding a
# copy of the program, the splash picture and the demo cartridge: the
# settings file, save files and screenshots land there.
set -u

PROGRAM=$1
BUILD=$2
HEADLESS=$3
PNGCMP=$4
XTOOL=$5
SOURCE=$6
SKIP=77

say() { printf '%s\n' "$*"; }
fail() {
    say "FAIL: $*"
    [ -n "${APP_DIR:-}" ] && for f in "$APP_DIR"/out.txt "$APP_DIR"/err.txt; do
        [ -s "$f" ] && { say "--- $f"; tail -n 20 "$f"; }
    done
    KEEP=1
    exit 1
}

for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null 2>&1 || { say "SKIPPED: $tool is not installed"; exit $SKIP; }
done
[ -x "$PROGRAM" ] || { say "SKIPPED: $PROGRAM not built"; exit $SKIP; }
[ -f "$BUILD/demo.gb" ] && [ -f "$BUILD/orvane.bin" ] || { say "SKIPPED: demo.gb/orvane.bin not built"; exit $SKIP; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vantle-gui.XXXXXX")
APP_DIR=$WORK/app
mkdir -p "$APP_DIR"
cp "$PROGRAM" "$APP_DIR/vantle"
cp "$BUILD/orvane.bin" "$BUILD/demo.gb" "$APP_DIR/"
KEEP=${VANTLE_GUI_KEEP:-0}
APP_PID=
XVFB_PID=
WATCHDOG=

cleanup() {
    [ -n "$APP_PID" ] && kill -9 "$APP_PID" 2>/dev/null
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    [ -n "$WATCHDOG" ] && kill "$WATCHDOG" 2>/dev/null
    if [ "$KEEP" = 1 ]; then say "files kept in $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM

Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$WORK/display" >/dev/null 2>"$WORK/xvfb.log" &
XVFB_PID=$!
i=0
while [ ! -s "$WORK/display" ]; do
    i=$((i + 1))
    [ $i -gt 100 ] && { say "SKIPPED: Xvfb did not start"; cat "$WORK/xvfb.log"; exit $SKIP; }
    sleep 0.1
done
DISPLAY=:$(tr -dc 0-9 <"$WORK/display")
export DISPLAY
# The number is written once the server listens; still, make sure it answers.
i=0
until xdpyinfo >/dev/null 2>&1; do
    i=$((i + 1))
    [ $i -gt 100 ] && { say "SKIPPED: Xvfb on $DISPLAY does not answer"; cat "$WORK/xvfb.log"; exit $SKIP; }
    sleep 0.1
done
export SDL_AUDIODRIVER=dummy
# GTK's recent-files list and any fallback settings folder stay inside the test.
HOME=$WORK/home
XDG_CONFIG_HOME=$HOME/.config
XDG_DATA_HOME=$HOME/.local/share
export HOME XDG_CONFIG_HOME XDG_DATA_HOME
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"

# If the test itself is killed, nothing it started outlives it for long.
( sleep 110; [ -s "$WORK/app.pid" ] && kill -9 "$(cat "$WORK/app.pid")"; kill -9 "$XVFB_PID" ) >/dev/null 2>&1 &
WATCHDOG=$!

# A settings file, so that the first-run message box does not wait for a key.
with_settings() { printf '[General]\r\n' >"$APP_DIR/Vantle.ini"; }

# small_change A B DIFF MAX: pictures A and B differ, in at most MAX pixels.
# Returns 1 when they are the same and 2 when more differs; the comparison's
# report is left in CHANGE.
small_change() {
    CHANGE=$("$PNGCMP" "$1" "$2" "$3")
    [ $? -eq 1 ] || return 1
    say "$CHANGE"
    count=$(say "$CHANGE" | sed -n 's/^\([0-9]*\) .*/\1/p')
    [ -n "$count" ] && [ "$count" -le "$4" ] || return 2
}

# window_shows_demo WINDOW: the window holds, pixel for pixel, the demo's
# frame 120 as the runner draws it (the screen at x1).
window_shows_demo() {
    "$XTOOL" shot "$1" "$WORK/window.png" || return 1
    "$HEADLESS" --quiet --frames 120 --screenshot "$WORK/expected.png" "$APP_DIR/demo.gb" >/dev/null 2>&1
    "$PNGCMP" "$WORK/window.png" "$WORK/expected.png" "$WORK/window-diff.png"
}

# start ARGS...: runs the program in its folder, in the background.
start() {
    ( cd "$APP_DIR" && exec ./vantle "$@" >"$APP_DIR/out.txt" 2>"$APP_DIR/err.txt" ) &
    APP_PID=$!
    echo "$APP_PID" >"$WORK/app.pid"
}

# pass: the end of a test that found nothing wrong, unless a sanitizer spoke.
pass() {
    for f in "$APP_DIR"/err.txt; do
        [ -f "$f" ] && grep -q -E "runtime error|AddressSanitizer|LeakSanitizer" "$f" && fail "sanitizer report in $f"
    done
    say "PASS"
}

running() { kill -0 "$APP_PID" 2>/dev/null; }

# wait_exit SECONDS: waits for the program to end; its status in EXIT_STATUS.
wait_exit() {
    i=0
    while running; do
        i=$((i + 1))
        [ $i -gt $(($1 * 10)) ] && return 1
        sleep 0.1
    done
    wait "$APP_PID"
    EXIT_STATUS=$?
    APP_PID=
    return 0
}

# wait_window PREFIX [SECONDS]: prints the id of the window once it is shown.
wait_window() {
    i=0
    while :; do
        id=$("$XTOOL" find "$1") && { say "$id"; return 0; }
        i=$((i + 1))
        [ $i -gt $((${2:-15} * 10)) ] && return 1
        sleep 0.1
    done
}

# wait_gone PREFIX [SECONDS]
wait_gone() {
    i=0
    while "$XTOOL" find "$1" >/dev/null; do
        i=$((i + 1))
        [ $i -gt $((${2:-10} * 10)) ] && return 1
        sleep 0.1
    done
    return 0
}

# wait_dialog [SECONDS]: prints the id of the first message box once one is shown.
wait_dialog() {
    i=0
    while :; do
        id=$("$XTOOL" dialogs | head -n 1) && [ -n "$id" ] && { say "$id"; return 0; }
        i=$((i + 1))
        [ $i -gt $((${1:-10} * 10)) ] && return 1
        sleep 0.1
    done
}

# dismiss ID: presses the message box's default button.
dismiss() {
    xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
    sleep 0.2
    xdotool key Return
}

# hold WINDOW KEY [SECONDS]: keeps a key down long enough for the key-state poll to see it.
hold() {
    xdotool windowfocus "$1"
    sleep 0.1
    xdotool keydown "$2"
    sleep "${3:-0.3}"
    xdotool keyup "$2"
    sleep 0.1
}

# chord WINDOW MOD KEY: a shortcut such as ctrl+p, held like a key.
chord() {
    xdotool windowfocus "$1"
    sleep 0.1
    xdotool keydown "$2"
    xdotool keydown "$3"
    sleep 0.3
    xdotool keyup "$3"
    xdotool keyup "$2"
    sleep 0.1
}

# wait_file PATH [SECONDS]
wait_file() {
    i=0
    while [ ! -s "$1" ]; do
        i=$((i + 1))
        [ $i -gt $((${2:-10} * 10)) ] && return 1
        sleep 0.1
    done
    sleep 0.2
    return 0
}

# fps WINDOW: the frame rate shown in the caption ("Vantle - Screen - N fps").
fps() { "$XTOOL" title "$1" | sed -n 's/^Vantle - Screen - \([0-9]*\) fps$/\1/p'; }

# wait_fps WINDOW: waits for the first once-a-second caption and prints its rate.
wait_fps() {
    i=0
    while :; do
        n=$(fps "$1")
        [ -n "$n" ] && { say "$n"; return 0; }
        i=$((i + 1))
        [ $i -gt 50 ] && return 1
        sleep 0.1
    done
}

# cpu SECONDS: the program's CPU use in percent of one core.
cpu() { sh "$SOURCE/tools/cpu-usage.sh" "$APP_PID" "$1"; }

# Starts the demo with a settings file; the screen window's id in SCREEN.
start_demo() {
    with_settings
    start demo.gb
    SCREEN=$(wait_window "Vantle - Screen" 20) || fail "the screen window did not appear"
}
