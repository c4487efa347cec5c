# Load ROM while a game runs: the file chooser opens in the folder of the
# running game (not the current one), the running game is stopped and saved,
# the chosen one starts and its screen window has the keyboard.
. "$(dirname "$0")/lib.sh"

mkdir -p "$WORK/games"
cp "$APP_DIR/demo.gb" "$WORK/games/second.gb"
with_settings
start "$WORK/games/second.gb"
wait_window "Vantle - Screen" || fail "the screen window did not appear"
SCREEN=$FOUND
wait_window "Vantle - Debugger" || fail "no main window"
MAIN=$FOUND
settle

# choose TEXT: Ctrl+L in the main window, TEXT typed into the chooser's location field.
choose() {
    focus "$MAIN"
    sleep 0.2
    xdotool key ctrl+l
    wait_window "Load ROM" || fail "Ctrl+L with a game running opened no file chooser"
    _chooser=$FOUND
    for try in 1 2 3; do
        focus "$_chooser"
        sleep 0.3
        xdotool key ctrl+l
        sleep 0.3
        xdotool key ctrl+a
        xdotool type --delay 30 "$1"
        sleep 0.3
        xdotool key Return
        wait_gone "Load ROM" 20 && return 0
        note "the file chooser is still open (try $try)"
    done
    fail "the file chooser did not take $1"
}
screen_focused() { [ "$("$XTOOL" focus)" = "$SCREEN" ]; }
demo_frame
second_boot() { near "$SHOT" "$DEMO_FRAME" 40; }

# A bare name: found only in the running game's folder. The periodic save's file goes
# first, so that only the stop can write one.
wait_file "$WORK/games/second.sav" 60 || fail "no periodic save of the boot count"
rm -f "$WORK/games/second.sav"
choose second.gb
wait_file "$WORK/games/second.sav" || fail "the running game was not saved before the next one started"
wait_window "Vantle - Screen" || fail "the chosen game opened no screen window"
SCREEN=$FOUND
wait_for 30 screen_focused || fail "the new game's window does not have the keyboard (focus: $("$XTOOL" focus))"
shoot_until 60 second_boot || fail "the chosen game does not show its second boot (its .sav): $CHANGE"

# Another folder, by its whole path.
choose "$APP_DIR/demo.gb"
wait_window "Vantle - Screen" || fail "the second chosen game opened no screen window"
SCREEN=$FOUND
wait_for 30 screen_focused || fail "the new game's window does not have the keyboard (focus: $("$XTOOL" focus))"
settle
focus "$MAIN"
sleep 0.2
xdotool key ctrl+e
wait_file "$APP_DIR/demo.sav" || fail "the demo did not run (no demo.sav after Exit ROM and save)"
pass
