# Recent games: a started game enters GTK's recent-files list (in the test's
# own data folder), so that the next start's file chooser opens in its folder,
# and File > Recent Games starts it. Ctrl+Q in the screen window quits; the
# splash goes on a click.
. "$(dirname "$0")/lib.sh"

mkdir -p "$WORK/games"
cp "$APP_DIR/demo.gb" "$WORK/games/game.gb"
with_settings
start "$WORK/games/game.gb"
wait_window "Vantle - Screen" || fail "the screen window did not appear"
SCREEN=$FOUND
list=$XDG_DATA_HOME/recently-used.xbel
listed() { grep -q "href=\"file://$WORK/games/game.gb\"" "$list" 2>/dev/null && grep -q '<bookmark:group>vantle</bookmark:group>' "$list"; }
wait_for 60 listed || fail "the game is not in $list"
settle
wait_file "$WORK/games/game.sav" 60 || fail "no periodic save of the boot count"
rm -f "$WORK/games/game.sav"
chord "$SCREEN" ctrl q
wait_exit 60 || fail "Ctrl+Q in the screen window did not end the program"
[ "$EXIT_STATUS" = 0 ] || fail "Ctrl+Q ended the program with status $EXIT_STATUS"
wait_file "$WORK/games/game.sav" || fail "quitting with Ctrl+Q wrote no game.sav"

# A start without a cartridge.
start
wait_window "Vantle - Debugger" || fail "no main window"
MAIN=$FOUND
wait_window "Vantle - Orvane" || fail "no splash window"
xdotool mousemove --window "$FOUND" 300 200 click 1
wait_gone "Vantle - Orvane" 30 || fail "a click did not close the splash"
not_found "Vantle - Screen" || fail "a screen window without a game"

# The file chooser is in the recent game's folder: its bare name is found there.
focus "$MAIN"
sleep 0.2
xdotool key ctrl+l
wait_window "Load ROM" || fail "Ctrl+L opened no file chooser"
chooser=$FOUND
for try in 1 2 3; do
    focus "$chooser"
    sleep 0.3
    xdotool key ctrl+l
    sleep 0.3
    xdotool key ctrl+a
    xdotool type --delay 30 "game.gb"
    sleep 0.3
    xdotool key Return
    wait_gone "Load ROM" 20 && break
    note "the file chooser is still open (try $try)"
done
wait_window "Vantle - Screen" || fail "the game named in the chooser opened no screen window"
demo_frame
second_boot() { near "$SHOT" "$DEMO_FRAME" 40; }
SCREEN=$FOUND
shoot_until 60 second_boot || fail "the chooser did not start the recent game (its second boot): $CHANGE"
focus "$MAIN"
sleep 0.2
xdotool key ctrl+e
wait_gone "Vantle - Screen" || fail "Ctrl+E left the screen window"

# File > Recent Games > the first (newest) entry.
menu "$MAIN" alt+f g -- Return
wait_window "Vantle - Screen" || fail "choosing the recent game opened no screen window"
SCREEN=$FOUND
shoot_until 60 second_boot || fail "the recent game does not show the demo's count: $CHANGE"
pass
