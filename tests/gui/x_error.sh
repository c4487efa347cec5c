# The screen window's X connection killed from outside (xdotool windowkill, as
# xkill does) ends the program at once, without a hang, and the game is saved.
# So does the screen window destroyed by another client (X errors on its display).
. "$(dirname "$0")/lib.sh"

sav="$APP_DIR/demo.sav"
start_demo
settle
home=$WORK/home.png
cp "$SHOT" "$home"
counted() { differ "$home" "$SHOT"; }
hold_until "$SCREEN" x 0.3 counted || fail "A did not change the count"   # 1 -> 2
xdotool windowkill "$SCREEN" || fail "xdotool could not kill the screen window's client"
wait_exit 60 || fail "the program did not end when its screen window's connection was killed"
saved2() { [ "$(head -c 6 "$sav" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = "564e544c0200" ]; }
saved2 || fail "demo.sav does not hold the count 2 ($(head -c 6 "$sav" | od -An -tx1))"
[ -s "$APP_DIR/Vantle.ini" ] || fail "Vantle.ini was not written"

rm -f "$APP_DIR/Vantle.ini"
start demo.gb
wait_window "Vantle - Screen" || fail "no screen window on the second run"
SCREEN=$FOUND
saved3() { [ "$(head -c 6 "$sav" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = "564e544c0300" ]; }
wait_for 60 saved3 || fail "the second run did not count its boot (3)"
rm -f "$sav"
"$XTOOL" destroy "$SCREEN" || fail "cannot destroy the screen window"
wait_exit 60 || fail "the program did not end when its screen window was destroyed"
saved3 || fail "demo.sav was not written when the screen window was destroyed"
[ -s "$APP_DIR/Vantle.ini" ] || fail "Vantle.ini was not written the second time"
pass
