# Options > Sound Options: the channel boxes and the volume slider start from the
# settings and apply only when the window is closed; asking for the window
# again raises it as it stands; the settings file keeps them. (That the mixer leaves switched-off channels out is the sound unit's
# own test.)
. "$(dirname "$0")/lib.sh"

printf '[General]\r\nscreen_size=1\r\n' >"$APP_DIR/Vantle.ini"

# change WINDOW: channels 1 and 3 off, the slider to 0.8 (End, then 20 steps of 0.01 down).
change() {
    focus "$1"
    sleep 0.2
    xdotool key space Tab Tab space Tab Tab End
    for _step in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do xdotool key Left; done
    sleep 0.3
}
open_options() {
    menu "$MAIN" alt+o -- s
    wait_window "Vantle - Sound Options" || fail "Options > Sound Options opened nothing"
    OPTIONS=$FOUND
}
quit() {
    key_until "$MAIN" ctrl+q 60 ended || fail "Ctrl+Q did not end the program"
    wait_exit || fail "Ctrl+Q did not end the program"
}

# Changed but never closed: nothing applies.
start demo.gb
wait_window "Vantle - Debugger" || fail "no main window"
MAIN=$FOUND
open_options
change "$OPTIONS"
quit
grep -q "channels_enabled=#F" "$APP_DIR/Vantle.ini" || fail "the channels changed without closing the window"
grep -q "volume=#40" "$APP_DIR/Vantle.ini" || fail "the volume changed without closing the window"

# Closed: applied (channels 2 and 4 = #A, 0.8 x 128 = 102 = #66), and shown so when opened again.
start demo.gb
wait_window "Vantle - Debugger" || fail "no main window on the second run"
MAIN=$FOUND
open_options
shot_steady "$OPTIONS" "$WORK/options-before.png" || fail "the Sound Options window never settled"
change "$OPTIONS"
# Asked for again, the open window is raised as it stands.
changed=$OPTIONS
shot_steady "$OPTIONS" "$WORK/options-changed.png" || fail "the Sound Options window never settled"
open_options
[ "$OPTIONS" = "$changed" ] || fail "a second Sound Options window was made"
shot_steady "$OPTIONS" "$WORK/options-raised.png" || fail "the Sound Options window never settled"
same "$WORK/options-changed.png" "$WORK/options-raised.png" || fail "raising the window changed what it shows"
"$XTOOL" close "$OPTIONS"
wait_gone "Vantle - Sound Options" || fail "the sound options did not close"
open_options
shot_steady "$OPTIONS" "$WORK/options-after.png" || fail "the Sound Options window never settled"
differ "$WORK/options-before.png" "$WORK/options-after.png" || fail "the window shows the old settings again"
quit
grep -q "channels_enabled=#A" "$APP_DIR/Vantle.ini" || fail "closing did not keep channels 2 and 4: $(grep channels "$APP_DIR/Vantle.ini")"
grep -q "volume=#66" "$APP_DIR/Vantle.ini" || fail "closing did not keep the volume: $(grep volume "$APP_DIR/Vantle.ini")"
pass
