# No sound device: with SDL_AUDIODRIVER naming a driver that cannot open, the
# demo still runs, silent, and the console and standard error say why, once.
. "$(dirname "$0")/lib.sh"

export SDL_AUDIODRIVER=${VANTLE_TEST_AUDIODRIVER:-dsp}
start_demo
settle
running || fail "the program ended without a sound device"
no_dialog || fail "a message box about the sound device"
said() { [ "$(grep -c "^No sound: " "$APP_DIR/err.txt")" = 1 ]; }
wait_for 30 said || fail "nothing said about the missing sound device, or said more than once"
grep "^No sound: " "$APP_DIR/err.txt" | grep -q "The game runs without sound." || fail "the message does not say the game goes on"
# It is said once: a reset (which counts a boot) opens the device again, in silence.
home=$WORK/home.png
cp "$SHOT" "$home"
chord "$SCREEN" ctrl r
counted() { differ "$home" "$SHOT"; }
shoot_until 60 counted || fail "the reset did not boot the demo again"
[ "$(grep -c "^No sound: " "$APP_DIR/err.txt")" = 1 ] || fail "the reset said it again"
# Sound Options say there is no device: a line below the volume, so the window is taller.
wait_window "Vantle - Debugger" || fail "no main window"
MAIN=$FOUND
menu "$MAIN" alt+o -- s
wait_window "Vantle - Sound Options" || fail "Options > Sound Options opened nothing"
size=$("$XTOOL" size "$FOUND")
[ "${size#250x}" != "$size" ] && [ "${size#250x}" -gt 175 ] || fail "Sound Options is $size: no line about the missing device"
pass
