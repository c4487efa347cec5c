# Window places: on a first start the debugger, the screen and the console
# stand apart; moved (and the console resized), they are written to Vantle.ini
# at the end, after the older sections unchanged, and come back there on the
# next start; the screen also on a second load in the same run.
. "$(dirname "$0")/lib.sh"

printf '[General]\r\nscreen_size=2\r\n' >"$APP_DIR/Vantle.ini"
start demo.gb
wait_window "Vantle - Screen" || fail "the screen window did not appear"
SCREEN=$FOUND
wait_window "Vantle - Debugger" || fail "no main window"
MAIN=$FOUND
wait_window "Vantle - Console" || fail "no console window"
CONSOLE=$FOUND
settle

# geometry ID: X Y W H of the window.
geometry() {
    GEOM=$(xdotool getwindowgeometry --shell "$1" 2>/dev/null |
        awk -F= '$1=="X"{x=$2} $1=="Y"{y=$2} $1=="WIDTH"{w=$2} $1=="HEIGHT"{h=$2} END{if (h != "") print x, y, w, h}') &&
        [ -n "$GEOM" ]
}
apart() {
    geometry "$1" && set -- $GEOM "$2" && ax=$1 ay=$2 aw=$3 ah=$4 && geometry "$5" && set -- $GEOM &&
        { [ $((ax + aw)) -le "$1" ] || [ $(($1 + $3)) -le "$ax" ] || [ $((ay + ah)) -le "$2" ] || [ $(($2 + $4)) -le "$ay" ]; }
}
apart "$MAIN" "$SCREEN" || fail "the screen window covers the debugger"
apart "$MAIN" "$CONSOLE" || fail "the console covers the debugger"
apart "$SCREEN" "$CONSOLE" || fail "the screen window covers the console"

at() { geometry "$1" && set -- $GEOM && [ "$1" = "$2" ] && [ "$2" = "$3" ]; }
at_place() { geometry "$1" && set -- $GEOM "$2" "$3" && [ "$1" = "$5" ] && [ "$2" = "$6" ]; }
sized() { geometry "$1" && set -- $GEOM "$2" "$3" && [ "$3" = "$5" ] && [ "$4" = "$6" ]; }
xdotool windowmove "$SCREEN" 700 560
wait_for 20 at_place "$SCREEN" 700 560 || fail "the screen window did not move ($GEOM)"
xdotool windowmove "$CONSOLE" 20 600
xdotool windowsize "$CONSOLE" 520 300
wait_for 20 sized "$CONSOLE" 520 300 || fail "the console cannot be resized ($GEOM)"
wait_for 20 at_place "$CONSOLE" 20 600 || fail "the console did not move ($GEOM)"
xdotool windowmove "$MAIN" 30 40
wait_for 20 at_place "$MAIN" 30 40 || fail "the debugger did not move ($GEOM)"
focus "$MAIN"
sleep 0.2
xdotool key ctrl+q
wait_exit 60 || fail "Ctrl+Q did not end the program"
ini=$APP_DIR/Vantle.ini
cr=$(printf '\r')
for line in screen_x=700 screen_y=560 debugger_x=30 debugger_y=40 console_x=20 console_y=600 console_w=520 console_h=300; do
    grep -q "^$line$cr\$" "$ini" || fail "Vantle.ini has no $line: $(cat "$ini")"
done
# The older sections come first, as an older build writes them.
head -n 1 "$ini" | grep -q '^\[General\]' || fail "Vantle.ini does not start with [General]"
tail -n 10 "$ini" | grep -q '^\[Windows\]' || fail "the [Windows] section is not the last one"

start demo.gb
wait_window "Vantle - Screen" || fail "the screen window did not appear again"
SCREEN=$FOUND
wait_window "Vantle - Console" || fail "no console window on the second start"
CONSOLE=$FOUND
wait_window "Vantle - Debugger" || fail "no main window on the second start"
MAIN=$FOUND
wait_for 20 at_place "$SCREEN" 700 560 || fail "the screen window is not where it was ($GEOM)"
wait_for 20 at_place "$CONSOLE" 20 600 || fail "the console is not where it was ($GEOM)"
wait_for 20 sized "$CONSOLE" 520 300 || fail "the console has not its size ($GEOM)"
wait_for 20 at_place "$MAIN" 30 40 || fail "the debugger is not where it was ($GEOM)"

# A second load in the same run puts the screen back where it was moved to.
xdotool windowmove "$SCREEN" 640 520
wait_for 20 at_place "$SCREEN" 640 520 || fail "the screen window did not move ($GEOM)"
key_until "$MAIN" ctrl+e 30 not_found "Vantle - Screen" || fail "Ctrl+E left the screen window"
key_until "$MAIN" ctrl+l 60 found "Load ROM" || fail "Ctrl+L opened no file chooser"
chooser=$FOUND
for try in 1 2 3; do
    focus "$chooser"
    xdotool key ctrl+l ctrl+a
    xdotool type --delay 30 "$APP_DIR/demo.gb"
    xdotool key Return
    wait_gone "Load ROM" 20 && break
done
wait_window "Vantle - Screen" || fail "the second game opened no screen window"
wait_for 20 at_place "$FOUND" 640 520 || fail "the second load put the screen window elsewhere ($GEOM)"
pass
