# Options > Mute Sound is a tick kept in Vantle.ini: ticked, Quit writes mute_sound=true;
# the next start reads it, and unticking writes mute_sound=false.
. "$(dirname "$0")/lib.sh"

start_demo
wait_window "Vantle - Debugger" || fail "no main window"
MAIN=$FOUND
menu "$MAIN" alt+o -- m
key_until "$MAIN" ctrl+q 60 ended || fail "Ctrl+Q did not end the program"
wait_exit || fail "Ctrl+Q did not end the program"
grep -q "mute_sound=true" "$APP_DIR/Vantle.ini" || fail "Mute Sound was not kept: $(grep mute "$APP_DIR/Vantle.ini")"

start demo.gb
wait_window "Vantle - Screen" || fail "no screen window on the second start"
wait_window "Vantle - Debugger" || fail "no main window on the second start"
MAIN=$FOUND
menu "$MAIN" alt+o -- m
key_until "$MAIN" ctrl+q 60 ended || fail "Ctrl+Q did not end the program"
wait_exit || fail "Ctrl+Q did not end the program"
grep -q "mute_sound=false" "$APP_DIR/Vantle.ini" || fail "unticked, Mute Sound is still kept: $(grep mute "$APP_DIR/Vantle.ini")"
pass
