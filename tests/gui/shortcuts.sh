# The menus' shortcuts work in the screen window too (where the keyboard is after a
# load): F7 steps the debugger, Ctrl+L opens the Load ROM dialog, Ctrl+E ends the game
# with saving.
. "$(dirname "$0")/lib.sh"

start_demo
wait_window "Vantle - Debugger" || fail "no main window"
MAIN=$FOUND

# listing TEXT: the debugger's listing pane holds TEXT (read back as a user copies it).
listing() {
    xdotool windowraise "$MAIN"
    focus "$MAIN"
    xdotool mousemove --window "$MAIN" 300 100 click 1
    sleep 0.2
    xdotool key ctrl+a ctrl+c
    sleep 0.2
    COPIED=$("$XTOOL" clipboard)
    case "$COPIED" in *"$1"*) return 0 ;; esac
    return 1
}
stepped() { ! listing "Press F7 after loading a ROM."; }
wait_for 10 listing "Press F7 after loading a ROM." || fail "the listing pane does not invite F7: $COPIED"
key_until "$SCREEN" F7 10 stepped || fail "F7 in the screen window did not step the debugger: $COPIED"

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
