# The controls editor: a key already used by another control is swapped with it
# and said so; its gamepad page (alt+G) looks for pads when it opens and says
# when there is none. No pad can be plugged into this machine: the page's
# assignment itself is tested without one (test_gamepad).
. "$(dirname "$0")/lib.sh"

# Player 1's B on y, the key after A's x in the editor's list.
printf '[General]\r\nscreen_size=1\r\n[Controls]\r\nP1_A=x\r\nP1_B=y\r\n' >"$APP_DIR/Vantle.ini"
start demo.gb
wait_window "Vantle - Debugger" || fail "no main window"
MAIN=$FOUND
menu "$MAIN" alt+o -- c
wait_window "Vantle - Customize Controls" || fail "Options > Customize Controls opened nothing"
EDITOR=$FOUND
focus "$EDITOR"
sleep 0.2
# Player 1's A: from x to the next key, y, which B has.
xdotool key Tab Down
said() { grep -q -- "$1" "$APP_DIR/err.txt"; }
wait_for 20 said "^y is already used for B: B now takes x.$" ||
    fail "the taken key was not told: $(tail -n 3 "$APP_DIR/err.txt")"

focus "$EDITOR"
xdotool key alt+g
wait_window "Vantle - Gamepad" 30 || fail "alt+G opened no gamepad page"
PAGE=$FOUND
wait_for 20 said "^Gamepad page: No gamepad is plugged in.$" || fail "the page did not say that no pad is plugged in"
said "^Gamepad page: No gamepad for player 1.$" || fail "the page does not say that player 1 has no pad"
# Set for A, with no pad.
focus "$PAGE"
sleep 0.2
xdotool key Tab space
wait_for 20 said "^Gamepad page: No gamepad for player 1: plug one in and press Look for pads.$" ||
    fail "Set without a pad said nothing: $(tail -n 3 "$APP_DIR/err.txt")"
"$XTOOL" close "$PAGE"
wait_gone "Vantle - Gamepad" || fail "the gamepad page did not close"
"$XTOOL" close "$EDITOR"
wait_gone "Vantle - Customize Controls" || fail "the controls editor did not close"
key_until "$MAIN" ctrl+q 60 ended || fail "Ctrl+Q did not end the program"
wait_exit || fail "Ctrl+Q did not end the program"
grep -q "^P1_A=y" "$APP_DIR/Vantle.ini" || fail "player 1's A is not y: $(grep P1_A "$APP_DIR/Vantle.ini")"
grep -q "^P1_B=x" "$APP_DIR/Vantle.ini" || fail "player 1's B did not take x: $(grep P1_B "$APP_DIR/Vantle.ini")"
pass
