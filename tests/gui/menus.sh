# The main window's menus reach the screen window: Screen Size resizes it at
# once, GB Palette recolours the monochrome picture (Cancel changes nothing),
# Exit ROM without saving writes no .sav, Exit ROM and save (Ctrl+E) does;
# the settings file keeps the size and the colour.
. "$(dirname "$0")/lib.sh"

menu() {  # menu KEYS...: in the main window, e.g. menu alt+o z
    xdotool windowfocus --sync "$MAIN"
    sleep 0.2
    for k in "$@"; do
        xdotool key "$k"
        sleep 0.3
    done
}

start_demo
MAIN=$(wait_window "Vantle - Debugger" 5) || fail "no main window"
sleep 1.5
menu alt+o z Down Down Return
sleep 0.5
[ "$("$XTOOL" size "$SCREEN")" = 480x432 ] || fail "Screen Size x3 gave $("$XTOOL" size "$SCREEN")"
menu alt+o z Return
sleep 0.5
[ "$("$XTOOL" size "$SCREEN")" = 160x144 ] || fail "Screen Size x1 gave $("$XTOOL" size "$SCREEN")"
xdotool windowraise "$SCREEN"
sleep 1.2
window_shows_demo "$SCREEN" || fail "after the size changes the window does not show the picture"

# Cancel leaves the shades alone.
menu alt+o p
dialog=$(wait_window "GB palette" 5) || fail "no GB palette dialog"
xdotool windowfocus --sync "$dialog"
xdotool key Escape
wait_gone "GB palette" 5 || fail "Escape did not close the palette dialog"
hold "$SCREEN" F12
wait_file "$APP_DIR/screenshots/screenshot0.png" || fail "no screenshot"
[ "$("$PNGCMP" --pixel 0 0 "$APP_DIR/screenshots/screenshot0.png")" = F8F8F8 ] || fail "Cancel changed the palette"

# Pure green: shades (0,248,0), (0,168,0), (0,80,0), black.
menu alt+o p
dialog=$(wait_window "GB palette" 5) || fail "no GB palette dialog"
xdotool windowfocus --sync "$dialog"
sleep 0.2
xdotool key alt+n ctrl+a
xdotool type '#00FF00'
xdotool key Tab
sleep 0.2
xdotool key alt+o
wait_gone "GB palette" 5 || fail "OK did not close the palette dialog"
hold "$SCREEN" F12
wait_file "$APP_DIR/screenshots/screenshot1.png" || fail "no screenshot after the colour change"
for check in "0 0 00F800" "8 2 005000" "8 3 000000"; do
    set -- $check
    got=$("$PNGCMP" --pixel "$1" "$2" "$APP_DIR/screenshots/screenshot1.png")
    [ "$got" = "$3" ] || fail "pixel $1,$2 is $got, not $3, after choosing green"
done

hold "$SCREEN" x 0.3  # A: the count goes to 2 in battery RAM
menu alt+f x          # Exit ROM without saving
wait_gone "Vantle - Screen" 10 || fail "Exit ROM without saving left the screen window"
sleep 0.5
[ ! -e "$APP_DIR/demo.sav" ] || fail "Exit ROM without saving wrote demo.sav"
running || fail "the program ended with the game"
menu ctrl+q
wait_exit 15 || fail "Ctrl+Q did not end the program"
grep -q "screen_size=1" "$APP_DIR/Vantle.ini" || fail "the screen size was not saved"
grep -q "gb_palette=#0000FFFF0000" "$APP_DIR/Vantle.ini" || fail "the palette colour was not saved"
[ ! -e "$APP_DIR/demo.sav" ] || fail "Quit with no game running wrote demo.sav"

# Exit ROM and save.
start demo.gb
SCREEN=$(wait_window "Vantle - Screen" 20) || fail "no screen window on the second run"
MAIN=$(wait_window "Vantle - Debugger" 5) || fail "no main window on the second run"
sleep 1
menu ctrl+e
wait_gone "Vantle - Screen" 10 || fail "Ctrl+E left the screen window"
wait_file "$APP_DIR/demo.sav" 5 || fail "Exit ROM and save wrote no demo.sav"
[ "$(head -c 6 "$APP_DIR/demo.sav" | od -An -tx1 | tr -d ' \n')" = "564e544c0100" ] ||
    fail "demo.sav does not hold the first boot's count"
pass
