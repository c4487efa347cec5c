# The screen line: F12 writes the screenshot (without the line: the game's picture only)
# and "Screenshot written to ..." shows over the bottom rows of the window, then fades
# and goes, also while paused; F2 says "State saved to slot 1" the same way.
. "$(dirname "$0")/lib.sh"

printf '[General]\r\nscreen_size=1\r\n' >"$APP_DIR/Vantle.ini"
start demo.gb
wait_window "Vantle - Screen" || fail "the screen window did not appear"
SCREEN=$FOUND
settle
frame=$SHOT
titled() { [ "$("$XTOOL" title "$SCREEN")" = "$1" ]; }
chord "$SCREEN" ctrl p
wait_for 30 titled "Vantle - VANTLE DEMO - Paused" || fail "Ctrl+P did not pause: '$("$XTOOL" title "$SCREEN")'"
# The line of an earlier screenshot has gone: the window holds the frame.
wait_for 30 window_shows "$frame" "$SCREEN" || fail "paused, the window does not show the frame"

# The line: only the bottom 8 rows (160 x 8 pixels) change, and some of them do.
line_shown() {
    xdotool windowraise "$SCREEN" 2>/dev/null
    "$XTOOL" shot "$SCREEN" "$WORK/line.png" 2>/dev/null && near "$frame" "$WORK/line.png" 1280 &&
        "$PNGCMP" --crop 0 0 160 136 "$WORK/line.png" "$WORK/top.png" >/dev/null &&
        "$PNGCMP" --crop 0 0 160 136 "$frame" "$WORK/frame-top.png" >/dev/null && same "$WORK/top.png" "$WORK/frame-top.png"
}
shoot
same "$SHOT" "$frame" || fail "the screenshot holds more than the game's picture: $("$PNGCMP" "$SHOT" "$frame")"
wait_for 10 line_shown || fail "no message line after F12 ($CHANGE)"
cp "$WORK/line.png" "$WORK/screenshot-line.png"
say "F12: $CHANGE"
wait_for 20 window_shows "$frame" "$SCREEN" || fail "the message line did not go"

for try in 1 2 3; do
    focus "$SCREEN"
    xdotool key F2
    wait_file "$APP_DIR/demo.st1" 20 && break
done
complete "$APP_DIR/demo.st1" || fail "F2 wrote no demo.st1"
wait_for 10 line_shown || fail "no message line after F2 ($CHANGE)"
differ "$WORK/line.png" "$WORK/screenshot-line.png" || fail "F2's line reads as F12's"
wait_for 20 window_shows "$frame" "$SCREEN" || fail "F2's message line did not go"
no_dialog || fail "a message box opened"
pass
