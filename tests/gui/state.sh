# Save states in the screen window: F2 writes demo.st1 beside the cartridge;
# after the ball has moved and the game is paused, F3 brings the saved moment
# back, drawn in the window at once. A damaged state in slot 2 (Ctrl+2) is
# refused without a message box (the reason on standard error, a line on the
# screen), and the game goes on. Paused, a new GB Palette
# colour shows in the window at once. With blur off, the picture at x2
# is made of sharp 2x2 squares.
. "$(dirname "$0")/lib.sh"

printf '[General]\r\nscreen_size=1\r\n' >"$APP_DIR/Vantle.ini"
start demo.gb
wait_window "Vantle - Screen" || fail "the screen window did not appear"
SCREEN=$FOUND
wait_window "Vantle - Debugger" || fail "no main window"
MAIN=$FOUND
settle
home=$SHOT
for try in 1 2 3; do
    focus "$SCREEN"
    xdotool key F2
    wait_file "$APP_DIR/demo.st1" 20 && break
done
complete "$APP_DIR/demo.st1" || fail "F2 wrote no demo.st1"
moved() { differ "$home" "$SHOT"; }
hold_until "$SCREEN" Left 0.5 moved || fail "the ball did not move on Left"
chord "$SCREEN" ctrl p
wait_for 30 rate_in "$SCREEN" 0 0 || fail "Ctrl+P did not pause"
focus "$SCREEN"
xdotool key F3
wait_for 30 window_shows "$home" "$SCREEN" || fail "paused, F3 did not show the saved picture in the window"
shoot
same "$home" "$SHOT" || fail "after F3 the frame is not the saved one"

# Options > GB Palette, still paused: pure green, drawn in the window at once.
menu "$MAIN" alt+o -- p
wait_window "GB palette" 30 || fail "no GB palette dialog"
dialog=$FOUND
focus "$dialog"
sleep 0.2
xdotool key alt+n ctrl+a
xdotool type '#00FF00'
xdotool key Tab
sleep 0.2
xdotool key alt+o
wait_gone "GB palette" || fail "OK did not close the palette dialog"
green_window() {
    xdotool windowraise "$SCREEN" 2>/dev/null
    "$XTOOL" shot "$SCREEN" "$WORK/window.png" 2>/dev/null &&
        [ "$("$PNGCMP" --pixel 0 0 "$WORK/window.png")" = 00F800 ]
}
wait_for 30 green_window || fail "paused, the new palette is not shown (pixel $("$PNGCMP" --pixel 0 0 "$WORK/window.png"))"
rate_in "$SCREEN" 0 0 || fail "the game is no longer paused ($RATE fps)"

head -c 1000 "$APP_DIR/demo.st1" >"$APP_DIR/demo.st2"
chord "$SCREEN" ctrl 2
focus "$SCREEN"
xdotool key F3
damaged_said() { grep -q "damaged" "$APP_DIR/err.txt"; }
wait_for 30 damaged_said || fail "the message does not say the state is damaged: $(tail -n 3 "$APP_DIR/err.txt")"
no_dialog || fail "a damaged state opened a message box"
running || fail "the program ended after a damaged state"
chord "$SCREEN" ctrl p
wait_for 30 rate_in "$SCREEN" 1 1000 || fail "the game does not go on after the refused state"
stop_app

# Blur off, x2: nearest filtering (from the demo's first start: the battery RAM
# the game saved meanwhile would change its title screen).
rm -f "$APP_DIR/demo.sav"
printf '[General]\r\nscreen_size=2\r\n[GameBoy]\r\nenable_blur=false\r\n' >"$APP_DIR/Vantle.ini"
start demo.gb
wait_window "Vantle - Screen" || fail "the screen window did not appear at x2"
SCREEN=$FOUND
settle
sharp() {
    xdotool windowraise "$SCREEN" 2>/dev/null
    "$XTOOL" shot "$SCREEN" "$WORK/x2.png" 2>/dev/null && "$PNGCMP" --scaled 2 "$SHOT" "$WORK/x2.png" >"$WORK/x2.txt"
}
wait_for 30 sharp || fail "without blur the x2 picture is not sharp: $(cat "$WORK/x2.txt")"
pass
