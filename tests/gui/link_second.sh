# Options > Serial Port > Link Cable > Second Player... links a second machine in this program:
# its window shows its frames, the game goes on linked, and closing the window unplugs it.
. "$(dirname "$0")/lib.sh"

start_demo
wait_window "Vantle - Debugger" 30 || fail "no main window"
MAIN=$FOUND
menu "$MAIN" alt+o e l -- s
wait_window "Player 2's cartridge" 30 || fail "Second Player... opened no file chooser"
CHOOSER=$FOUND
for try in 1 2 3; do
    focus "$CHOOSER"
    sleep 0.3
    xdotool key ctrl+l
    sleep 0.3
    xdotool key ctrl+a
    xdotool type --delay 30 "$APP_DIR/demo.gb"
    sleep 0.3
    xdotool key Return
    # A first Return may only take the completion the location field offers.
    wait_gone "Player 2's cartridge" 3 && break
    focus "$CHOOSER"
    xdotool key Return
    wait_gone "Player 2's cartridge" 20 && break
    note "the file chooser is still open (try $try)"
done
wait_window "Vantle - Player 2" 30 || fail "no window for player 2"
PLAYER2=$FOUND
# The demo's frames change: player 2's window shows them as they come.
"$XTOOL" shot "$PLAYER2" "$WORK/p2-a.png" || fail "cannot take player 2's window"
shown_changed() { "$XTOOL" shot "$PLAYER2" "$WORK/p2-b.png" && differ "$WORK/p2-a.png" "$WORK/p2-b.png"; }
wait_for 30 shown_changed || fail "player 2's window shows no new frames"
"$XTOOL" close "$PLAYER2"
wait_gone "Vantle - Player 2" 30 || fail "player 2's window stays"
running || fail "the program ended with player 2's window"
key_until "$MAIN" ctrl+q 60 ended || fail "Ctrl+Q did not end the program"
wait_exit || fail "Ctrl+Q did not end the program"
pass
