# Options > Customize Controls: a key the list does not hold is reported and
# kept; choosing a key stores it at once, for the player the spin button
# shows; the settings file keeps them.
. "$(dirname "$0")/lib.sh"

# Player 1's Down on F1, a key the editor does not offer.
printf '[General]\r\nscreen_size=1\r\n[Controls]\r\nP1_Down=f1\r\n' >"$APP_DIR/Vantle.ini"
start demo.gb
wait_window "Vantle - Debugger" || fail "no main window"
MAIN=$FOUND
menu "$MAIN" alt+o -- c
# F1 is reported once, its box left empty, and the assignment kept.
wait_dialog 30 || fail "no message about the key F1"
dismiss "$FOUND"
grep -q "Key number not in list:" "$APP_DIR/err.txt" || fail "the message is not about the key: $(cat "$APP_DIR/err.txt")"
[ "$(grep -c "^282$" "$APP_DIR/err.txt")" = 1 ] || fail "F1 (282) was not reported exactly once"
wait_window "Vantle - Customize Controls" || fail "Options > Customize Controls opened nothing"
EDITOR=$FOUND
focus "$EDITOR"
sleep 0.2
# Player 1's A: from x to the next key of the list, y.
xdotool key Tab Down
sleep 0.3
"$XTOOL" shot "$EDITOR" "$WORK/controls.png"
# Player 2 (nothing assigned: every box on NO KEY): A to the key after NO KEY, backspace.
xdotool key shift+Tab Up
sleep 0.3
xdotool key Tab Down
sleep 0.3
"$XTOOL" shot "$EDITOR" "$WORK/controls-p2.png"
"$XTOOL" close "$EDITOR"
wait_gone "Vantle - Customize Controls" || fail "the controls editor did not close"
key_until "$MAIN" ctrl+q 60 ended || fail "Ctrl+Q did not end the program"
wait_exit || fail "Ctrl+Q did not end the program"
grep -q "^P1_A=y" "$APP_DIR/Vantle.ini" || fail "player 1's A is not y: $(grep P1_A "$APP_DIR/Vantle.ini")"
grep -q "^P1_B=z" "$APP_DIR/Vantle.ini" || fail "player 1's B changed: $(grep P1_B "$APP_DIR/Vantle.ini")"
grep -q "^P2_A=backspace" "$APP_DIR/Vantle.ini" || fail "player 2's A is not backspace: $(grep P2_A "$APP_DIR/Vantle.ini")"
grep -q "^P1_Down=f1" "$APP_DIR/Vantle.ini" || fail "player 1's Down lost F1: $(grep P1_Down "$APP_DIR/Vantle.ini")"
grep -q "^SpeedUp=space" "$APP_DIR/Vantle.ini" || fail "the speed-up key changed: $(grep SpeedUp "$APP_DIR/Vantle.ini")"
pass
