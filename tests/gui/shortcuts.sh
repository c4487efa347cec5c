# The menus' shortcuts work in the screen window too (where the keyboard is after a
# load): F7 steps the debugger, Ctrl+L opens the Load ROM dialog, Ctrl+E ends the game
# with saving.
. "$(dirname "$0")/lib.sh"

start_demo
wait_window "Vantle - Debugger" || fail "no main window"
MAIN=$FOUND

# F7 steps the debugger: the game stops at an instruction, and the title says so.
paused() { [ "$("$XTOOL" title "$SCREEN")" = "Vantle - VANTLE DEMO - Paused" ]; }
key_until "$SCREEN" F7 10 paused || fail "F7 in the screen window did not step the debugger: '$("$XTOOL" title "$SCREEN")'"

key_until "$SCREEN" ctrl+l 10 found "Load ROM" || fail "Ctrl+L in the screen window opened no Load ROM dialog"
dialog=$FOUND
focus "$dialog"
xdotool key Escape
wait_gone "Load ROM" || fail "Escape did not close the Load ROM dialog"
running || fail "the program ended"

rm -f "$APP_DIR/demo.sav"
key_until "$SCREEN" ctrl+e 20 not_found "Vantle - Screen" || fail "Ctrl+E in the screen window left the game running"
wait_file "$APP_DIR/demo.sav" || fail "Ctrl+E wrote no demo.sav"
running || fail "the program ended with the game"
pass
