# Recent games: a started game enters GTK's recent-files list (in the test's
# own data folder); the next start offers it under File > Recent Games, and
# choosing it starts the game. Ctrl+Q in the screen window quits.
. "$(dirname "$0")/lib.sh"

start_demo
list=$XDG_DATA_HOME/recently-used.xbel
uri="file://$APP_DIR/demo.gb"
listed() { grep -q "href=\"$uri\"" "$list" 2>/dev/null && grep -q '<bookmark:group>vantle</bookmark:group>' "$list"; }
wait_for 60 listed || fail "the game is not in $list"
settle
chord "$SCREEN" ctrl q
wait_exit 60 || fail "Ctrl+Q in the screen window did not end the program"
[ "$EXIT_STATUS" = 0 ] || fail "Ctrl+Q ended the program with status $EXIT_STATUS"
wait_file "$APP_DIR/demo.sav" || fail "quitting with Ctrl+Q wrote no demo.sav"

# A start without a cartridge: the game is one menu choice away.
start
wait_window "Vantle - Debugger" || fail "no main window"
MAIN=$FOUND
wait_window "Vantle - Orvane" || fail "no splash window"
splash=$FOUND
# The splash goes on a click.
xdotool mousemove --window "$splash" 300 200 click 1
wait_gone "Vantle - Orvane" 30 || fail "a click did not close the splash"
not_found "Vantle - Screen" || fail "a screen window without a game"
# File > Recent Games > the first (newest) entry.
menu "$MAIN" alt+f g -- Return
wait_window "Vantle - Screen" || fail "choosing the recent game opened no screen window"
SCREEN=$FOUND
# The demo's second boot: its own .sav was read.
demo_frame
second_boot() { near "$SHOT" "$DEMO_FRAME" 40; }
shoot_until 60 second_boot || fail "the recent game does not show the demo's second boot: $CHANGE"
pass
