# Shared part of the desktop program's tests. Sourced by each test with the
# arguments: PROGRAM BUILD_DIR HEADLESS PNGCMP XTOOL SOURCE_DIR.
#
# Each test gets its own X server (Xvfb picks a free display and tells us on
# a descriptor, so tests can run in parallel) and its own folder holding a
# copy of the program, the splash picture and the demo cartridge: the
# settings file, save files and screenshots land there.
#
# Nothing here sleeps for a fixed time and hopes: every step waits for what it
# needs (a window, a complete file, a changed picture, a caption, the end of
# the program) against a wall-clock deadline, generous so that a loaded
# machine only makes the tests slower. The few short pauses left give the
# keyboard poll of the program a chance to see a key held down; a key press
# that shows nothing is pressed again.
set -u

PROGRAM=$1
BUILD=$2
HEADLESS=$3
PNGCMP=$4
XTOOL=$5
SOURCE=$6
SKIP=77
# Seconds the whole test may take before the watchdog ends what it started.
TEST_SECONDS=${VANTLE_GUI_SECONDS:-280}

say() { printf '%s\n' "$*"; }
note() { printf '%s\n' "$*" >&2; }
fail() {
    say "FAIL: $*"
    [ -n "${APP_DIR:-}" ] && for f in "$APP_DIR"/out.txt "$APP_DIR"/err.txt; do
        [ -s "$f" ] && { say "--- $f"; tail -n 20 "$f"; }
    done
    KEEP=1
    exit 1
}

for tool in Xvfb xdotool xdpyinfo; do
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
START_ARGS=
REFUSED=0

cleanup() {
    [ -n "$APP_PID" ] && kill -9 "$APP_PID" 2>/dev/null
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    [ -n "$WATCHDOG" ] && kill "$WATCHDOG" 2>/dev/null
    if [ "$KEEP" = 1 ]; then say "files kept in $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM

now() { date +%s; }

# wait_for SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds
# (status 0) or SECONDS have passed (status 1). A program that the X server
# turned away meanwhile is started again (see relaunch_if_refused).
wait_for() {
    _wf_end=$(($(now) + $1))
    shift
    while :; do
        "$@" && return 0
        relaunch_if_refused
        [ "$(now)" -ge "$_wf_end" ] && return 1
        sleep 0.1
    done
}

server_answers() { xdpyinfo >/dev/null 2>&1; }

# start_server: a new Xvfb on a display of its choosing, answering clients.
# -noreset: the server keeps its state when the last client leaves (by default
# it resets then, and a client that connects during the reset is refused).
start_server() {
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    rm -f "$WORK/display"
    Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$WORK/display" >/dev/null 2>"$WORK/xvfb.log" &
    XVFB_PID=$!
    echo "$XVFB_PID" >"$WORK/xvfb.pid"
    _ss_end=$(($(now) + 30))
    while [ ! -s "$WORK/display" ]; do
        [ "$(now)" -ge "$_ss_end" ] && { say "SKIPPED: Xvfb did not start"; cat "$WORK/xvfb.log"; exit $SKIP; }
        sleep 0.1
    done
    DISPLAY=:$(tr -dc 0-9 <"$WORK/display")
    export DISPLAY
    # The number is written once the server listens; still, make sure it answers.
    _ss_end=$(($(now) + 30))
    until server_answers; do
        [ "$(now)" -ge "$_ss_end" ] && { say "SKIPPED: Xvfb on $DISPLAY does not answer"; cat "$WORK/xvfb.log"; exit $SKIP; }
        sleep 0.1
    done
}
start_server

export SDL_AUDIODRIVER=dummy
# GTK's recent-files list and any fallback settings folder stay inside the test.
HOME=$WORK/home
XDG_CONFIG_HOME=$HOME/.config
XDG_DATA_HOME=$HOME/.local/share
export HOME XDG_CONFIG_HOME XDG_DATA_HOME
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"

# If the test itself is killed, nothing it started outlives it for long.
( sleep "$TEST_SECONDS"; [ -s "$WORK/app.pid" ] && kill -9 "$(cat "$WORK/app.pid")"; kill -9 "$(cat "$WORK/xvfb.pid")" ) \
    >/dev/null 2>&1 &
WATCHDOG=$!

# A settings file, so that the first-run message box does not wait for a key.
with_settings() { printf '[General]\r\n' >"$APP_DIR/Vantle.ini"; }

# start ARGS...: runs the program in its folder, in the background. The
# arguments are words without spaces (they are kept to start it again).
start() {
    START_ARGS=$*
    ( cd "$APP_DIR" && exec ./vantle "$@" >"$APP_DIR/out.txt" 2>"$APP_DIR/err.txt" ) &
    APP_PID=$!
    echo "$APP_PID" >"$WORK/app.pid"
}

running() { [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; }

# refused: the program ended because the X server did not take it.
refused() {
    [ -n "$APP_PID" ] && ! running &&
        grep -q -s -E "cannot open display|Couldn't open X11 display|No available video device|Unable to initialize SDL" \
            "$APP_DIR/err.txt" "$APP_DIR/out.txt"
}

# relaunch_if_refused: a server that answered once may still turn a client
# away; then make sure a server answers (a new one if need be) and start the
# program again with the same arguments, a few times at most.
relaunch_if_refused() {
    refused || return 0
    wait "$APP_PID" 2>/dev/null
    APP_PID=
    REFUSED=$((REFUSED + 1))
    [ "$REFUSED" -le 3 ] || fail "the X server refused the program $REFUSED times"
    note "the X server on $DISPLAY refused the program; starting it again"
    wait_for 10 server_answers || start_server
    # shellcheck disable=SC2086
    start $START_ARGS
}

# pass: the end of a test that found nothing wrong, unless a sanitizer spoke.
pass() {
    for f in "$APP_DIR"/err.txt; do
        [ -f "$f" ] && grep -q -E "runtime error|AddressSanitizer|LeakSanitizer" "$f" && fail "sanitizer report in $f"
    done
    say "PASS"
}

ended() { ! running && ! refused; }

# wait_exit [SECONDS]: waits for the program to end; its status in EXIT_STATUS.
wait_exit() {
    wait_for "${1:-60}" ended || return 1
    wait "$APP_PID"
    EXIT_STATUS=$?
    APP_PID=
    return 0
}

# stop_app: ends the program at once (no saving) and waits for its windows to go.
stop_app() {
    [ -n "$APP_PID" ] && kill -9 "$APP_PID" 2>/dev/null
    [ -n "$APP_PID" ] && wait "$APP_PID" 2>/dev/null
    APP_PID=
    wait_gone "Vantle - " 30
}

found() { FOUND=$("$XTOOL" find "$1") && [ -n "$FOUND" ]; }
# wait_window PREFIX [SECONDS]: waits for a mapped window so named; its id in FOUND.
wait_window() { wait_for "${2:-60}" found "$1"; }

not_found() { ! "$XTOOL" find "$1" >/dev/null; }
# wait_gone PREFIX [SECONDS]
wait_gone() { wait_for "${2:-30}" not_found "$1"; }

dialog_shown() { FOUND=$("$XTOOL" dialogs | head -n 1) && [ -n "$FOUND" ]; }
no_dialog() { ! "$XTOOL" dialogs >/dev/null; }
# wait_dialog [SECONDS]: waits for a message box; the first one's id in FOUND.
wait_dialog() { wait_for "${1:-60}" dialog_shown; }

focus() { xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1" 2>/dev/null; }

dialog_gone() { ! "$XTOOL" dialogs | grep -qx "$1"; }
# dismiss ID: presses the message box's default button, again if it stays.
dismiss() {
    for _try in 1 2 3 4 5; do
        focus "$1"
        sleep 0.2
        xdotool key Return
        wait_for 10 dialog_gone "$1" && return 0
    done
    fail "the message box $1 does not close on Return"
}

# hold WINDOW KEY [SECONDS]: keeps a key down long enough for the key-state poll to see it.
hold() {
    focus "$1"
    sleep 0.1
    xdotool keydown "$2"
    sleep "${3:-0.3}"
    xdotool keyup "$2"
    sleep 0.1
}

# key_until WINDOW KEY SECONDS TEST...: presses KEY in WINDOW and waits up to
# SECONDS for TEST; a key the program never saw is pressed again (three tries).
key_until() {
    _ku_window=$1 _ku_key=$2 _ku_seconds=$3
    shift 3
    for _try in 1 2 3; do
        focus "$_ku_window"
        xdotool key "$_ku_key"
        wait_for "$_ku_seconds" "$@" && return 0
        note "nothing came of $_ku_key (try $_try); again"
    done
    return 1
}

# chord WINDOW MOD KEY: a shortcut such as ctrl+p, held like a key.
chord() {
    focus "$1"
    sleep 0.1
    xdotool keydown "$2"
    xdotool keydown "$3"
    sleep 0.3
    xdotool keyup "$3"
    xdotool keyup "$2"
    sleep 0.1
}

# complete PATH: the file is there and written to the end: a PNG up to its
# IEND chunk, any other file no longer growing.
complete() {
    [ -s "$1" ] || return 1
    case "$1" in
    *.png) [ "$(tail -c 8 "$1" | head -c 4)" = IEND ] ;;
    *)
        _c_size=$(wc -c <"$1")
        sleep 0.3
        [ "$(wc -c <"$1")" = "$_c_size" ]
        ;;
    esac
}

# wait_file PATH [SECONDS]
wait_file() { wait_for "${2:-30}" complete "$1"; }

# Screenshots with F12 in the screen window: SHOT is the newest complete one,
# SHOTS the number of the next.
SHOTS=0
SHOT=
shot_written() {
    _sw_n=$SHOTS
    while complete "$APP_DIR/screenshots/screenshot$_sw_n.png"; do
        _sw_n=$((_sw_n + 1))
    done
    [ "$_sw_n" -gt "$SHOTS" ] || return 1
    SHOTS=$_sw_n
    SHOT=$APP_DIR/screenshots/screenshot$((_sw_n - 1)).png
}
# shoot [WINDOW]: F12 (again when nothing is written for a while); the picture in SHOT.
shoot() {
    for _try in 1 2 3; do
        focus "${1:-$SCREEN}"
        xdotool key F12
        wait_for 20 shot_written && return 0
    done
    fail "F12 wrote no screenshot$SHOTS.png"
}

same() { "$PNGCMP" "$1" "$2" >/dev/null; }
differ() { "$PNGCMP" "$1" "$2" >/dev/null; [ $? = 1 ]; }

# near A B MAX: pictures A and B differ, in at most MAX pixels (1 when the
# same, 2 when more differs; the comparison's report is in CHANGE).
near() {
    CHANGE=$("$PNGCMP" "$1" "$2" "$WORK/change.png")
    [ $? -eq 1 ] || return 1
    _n_count=$(say "$CHANGE" | sed -n 's/^\([0-9]*\) .*/\1/p')
    [ -n "$_n_count" ] && [ "$_n_count" -le "$3" ] || return 2
}

# shoot_until SECONDS TEST...: screenshots until TEST (which reads SHOT) holds.
shoot_until() {
    _su_end=$(($(now) + $1))
    shift
    while :; do
        shoot
        "$@" && return 0
        [ "$(now)" -ge "$_su_end" ] && return 1
        sleep 0.2
    done
}

# hold_until WINDOW KEY SECONDS TEST...: holds KEY for SECONDS, then takes a
# screenshot, until TEST (which reads SHOT) holds; a few tries.
hold_until() {
    _hu_window=$1 _hu_key=$2 _hu_seconds=$3
    shift 3
    for _try in 1 2 3 4 5 6; do
        hold "$_hu_window" "$_hu_key" "$_hu_seconds"
        shoot "$_hu_window"
        "$@" && return 0
    done
    return 1
}

# The demo's picture once its title has scrolled in, as the runner draws it.
demo_frame() {
    [ -s "$WORK/demo-frame.png" ] ||
        "$HEADLESS" --quiet --frames 120 --screenshot "$WORK/demo-frame.png" "$APP_DIR/demo.gb" >/dev/null 2>&1 ||
        fail "the runner could not run the demo"
    DEMO_FRAME=$WORK/demo-frame.png
}

shows_demo_frame() { same "$SHOT" "$DEMO_FRAME"; }
# settle: waits (screenshots) until the demo shows its title screen; its picture in SHOT.
settle() {
    demo_frame
    shoot_until 60 shows_demo_frame || fail "the demo never showed its title screen (last: $SHOT)"
}

# window_shows PICTURE WINDOW: the window, raised over the others (which
# draws it again: an expose, or the redraw once a second), holds the picture
# pixel for pixel (the screen at x1).
window_shows() {
    xdotool windowraise "$2" 2>/dev/null
    "$XTOOL" shot "$2" "$WORK/window.png" 2>/dev/null && same "$WORK/window.png" "$1"
}

# shot_steady WINDOW FILE [SECONDS]: a shot of WINDOW once it has finished drawing:
# two shots in a row that agree (a window still being drawn, or covered for a moment,
# does not).
steady_shot() {
    # Raised first: a window that opened later (the screen window raises itself once
    # it is on screen) would otherwise be in the picture.
    xdotool windowraise "$1" 2>/dev/null
    "$XTOOL" shot "$1" "$2.next.png" 2>/dev/null || return 1
    if [ -f "$2" ] && same "$2" "$2.next.png"; then
        rm -f "$2.next.png"
        return 0
    fi
    mv "$2.next.png" "$2"
    return 1
}
shot_steady() {
    rm -f "$2"
    wait_for "${3:-30}" steady_shot "$1" "$2"
}

# fps WINDOW: the frame rate shown in the caption ("Vantle - NAME - N fps"; 0 when it says
# "Vantle - NAME - Paused").
fps() { "$XTOOL" title "$1" | sed -n -e 's/^Vantle - .* - \([0-9]*\) fps$/\1/p' -e 's/^Vantle - .* - Paused$/0/p'; }

# rate_in WINDOW LOW HIGH: the caption shows a rate from LOW to HIGH; it is in RATE.
rate_in() {
    RATE=$(fps "$1")
    [ -n "$RATE" ] && [ "$RATE" -ge "$2" ] && [ "$RATE" -le "$3" ]
}

# paced WINDOW: within a generous time, a second at about the hardware's 59.7
# frames (the pacing holds it at most there; a loaded machine may fall short
# for a while, so one good second is enough).
paced() { wait_for 60 rate_in "$1" 40 62; }

# cpu SECONDS: the program's CPU use in percent of one core.
cpu() { sh "$SOURCE/tools/cpu-usage.sh" "$APP_PID" "$1"; }

# popups N: N menus are open.
popups() { [ "$("$XTOOL" popups)" = "$1" ]; }

# menu WINDOW KEY... [-- KEY...]: opens a menu with the first keys, each one
# level deeper (waiting for each menu to open), then presses the keys after
# "--" and waits for the menus to close; from the start again when a menu
# does not open.
menu() {
    _m_window=$1
    shift
    for _try in 1 2 3; do
        focus "$_m_window"
        sleep 0.1
        _m_level=0 _m_ok=1 _m_rest=0
        for _m_key in "$@"; do
            if [ "$_m_key" = -- ]; then
                _m_rest=1
                continue
            fi
            xdotool key "$_m_key"
            if [ "$_m_rest" = 0 ]; then
                _m_level=$((_m_level + 1))
                wait_for 10 popups "$_m_level" || { _m_ok=0; break; }
            else
                sleep 0.1
            fi
        done
        if [ "$_m_ok" = 1 ]; then
            wait_for 10 popups 0 && return 0
        fi
        note "the menu did not open (try $_try); again"
        for _m_i in 1 2 3 4; do popups 0 || xdotool key Escape; sleep 0.2; done
    done
    fail "the menu $* did not open"
}

# Starts the demo with a settings file; the screen window's id in SCREEN.
start_demo() {
    with_settings
    start demo.gb
    wait_window "Vantle - Screen" || fail "the screen window did not appear"
    SCREEN=$FOUND
}
