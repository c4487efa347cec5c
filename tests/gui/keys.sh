# The screen window's other keys: the speed-up key lifts the pacing, Ctrl+F
# twice leaves and restores the window with its picture, Ctrl+R resets the
# machine (the ball goes home, the demo counts one more boot).
. "$(dirname "$0")/lib.sh"

printf '[General]\r\nscreen_size=1\r\n' >"$APP_DIR/Vantle.ini"
start demo.gb
SCREEN=$(wait_window "Vantle - Screen" 20) || fail "no screen window"
sleep 1.5
hold "$SCREEN" F12
wait_file "$APP_DIR/screenshots/screenshot0.png" || fail "no first screenshot"

xdotool windowfocus "$SCREEN"
sleep 0.1
xdotool keydown space
sleep 2.3
rate=$(fps "$SCREEN")
xdotool keyup space
say "frame rate with the speed-up key held: $rate"
[ -n "$rate" ] && [ "$rate" -gt 120 ] || fail "speed-up key held, $rate frames a second"
sleep 2.2
rate=$(fps "$SCREEN")
[ "$rate" -ge 50 ] && [ "$rate" -le 62 ] || fail "after the speed-up key, $rate frames a second"

chord "$SCREEN" ctrl f
sleep 0.5
chord "$SCREEN" ctrl f
sleep 0.5
running || fail "the program ended on Ctrl+F"
SCREEN=$(wait_window "Vantle - Screen" 5) || fail "no screen window after Ctrl+F twice"
xdotool windowraise "$SCREEN"
sleep 1.2
"$XTOOL" shot "$SCREEN" "$WORK/window.png" || fail "cannot read the window"
"$PNGCMP" "$WORK/window.png" "$APP_DIR/screenshots/screenshot0.png" "$WORK/window-diff.png" ||
    fail "after Ctrl+F twice the window does not show the picture"

hold "$SCREEN" Right 0.5
hold "$SCREEN" r 0.3  # without Control: nothing
chord "$SCREEN" ctrl r
sleep 1.5
hold "$SCREEN" F12
wait_file "$APP_DIR/screenshots/screenshot1.png" || fail "no screenshot after the reset"
small_change "$APP_DIR/screenshots/screenshot0.png" "$APP_DIR/screenshots/screenshot1.png" "$WORK/reset.png" 40
case $? in
1) fail "the reset did not count a boot" ;;
2) fail "after the reset more than the count differs (the ball did not go home?)" ;;
esac
pass
