# The main window's menus reach the screen window: Screen Size resizes it at
# once, GB Palette recolours the monochrome picture (Cancel changes nothing),
# Exit ROM without saving writes no .sav at the end, Exit ROM and save (Ctrl+E)
# does (the battery RAM also reaches demo.sav a few seconds after each change:
# the file is removed after that, so only the ending can write it again);
# the settings file keeps the size and the colour.
. "$(dirname "$0")/lib.sh"

start_demo
wait_window "Vantle - Debugger" || fail "no main window"
MAIN=$FOUND
settle
sized() { [ "$("$XTOOL" size "$SCREEN")" = "$1" ]; }
menu "$MAIN" alt+o z -- Down Down Return
wait_for 30 sized 480x432 || fail "Screen Size x3 gave $("$XTOOL" size "$SCREEN")"
menu "$MAIN" alt+o z -- Return
wait_for 30 sized 160x144 || fail "Screen Size x1 gave $("$XTOOL" size "$SCREEN")"
wait_for 30 window_shows "$DEMO_FRAME" "$SCREEN" || fail "after the size changes the window does not show the picture"

# Cancel leaves the shades alone.
menu "$MAIN" alt+o -- p
wait_window "GB palette" 30 || fail "no GB palette dialog"
dialog=$FOUND
focus "$dialog"
xdotool key Escape
wait_gone "GB palette" || fail "Escape did not close the palette dialog"
shoot
[ "$("$PNGCMP" --pixel 0 0 "$SHOT")" = F8F8F8 ] || fail "Cancel changed the palette"

# Pure green: shades (0,248,0), (0,168,0), (0,80,0), black. The colour is typed
# into the dialog's name field; typed again when the keys went astray.
green() { [ "$("$PNGCMP" --pixel 0 0 "$SHOT")" = 00F800 ]; }
for try in 1 2 3; do
    menu "$MAIN" alt+o -- p
    wait_window "GB palette" 30 || fail "no GB palette dialog"
    dialog=$FOUND
    focus "$dialog"
    xdotool key alt+n ctrl+a
    xdotool type '#00FF00'
    xdotool key Tab alt+o
    if ! wait_gone "GB palette" 20; then
        focus "$dialog"
        xdotool key Escape
        wait_gone "GB palette" || fail "the palette dialog closes neither on OK nor on Escape"
    fi
    shoot_until 30 green && break
    note "the picture is not green after choosing green (try $try); again"
done
green || fail "pixel 0,0 is $("$PNGCMP" --pixel 0 0 "$SHOT"), not 00F800, after choosing green"
for check in "8 2 005000" "8 3 000000"; do
    set -- $check
    got=$("$PNGCMP" --pixel "$1" "$2" "$SHOT")
    [ "$got" = "$3" ] || fail "pixel $1,$2 is $got, not $3, after choosing green"
done

# A: the count goes to 2 in battery RAM, saved a few seconds later; Exit ROM
# without saving writes nothing more.
before=$SHOT
counted() { differ "$before" "$SHOT"; }
hold_until "$SCREEN" x 0.3 counted || fail "A did not change the picture"
holds() { [ "$(head -c 6 "$APP_DIR/demo.sav" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = "564e544c${1}00" ]; }
wait_for 60 holds 02 || fail "the count 2 did not reach demo.sav while running"
rm -f "$APP_DIR/demo.sav"
menu "$MAIN" alt+f -- x
wait_gone "Vantle - Screen" || fail "Exit ROM without saving left the screen window"
[ ! -e "$APP_DIR/demo.sav" ] || fail "Exit ROM without saving wrote demo.sav"
running || fail "the program ended with the game"
key_until "$MAIN" ctrl+q 60 ended || fail "Ctrl+Q did not end the program"
wait_exit || fail "Ctrl+Q did not end the program"
grep -q "screen_size=1" "$APP_DIR/Vantle.ini" || fail "the screen size was not saved"
grep -q "gb_palette=#0000FFFF0000" "$APP_DIR/Vantle.ini" || fail "the palette colour was not saved"
[ ! -e "$APP_DIR/demo.sav" ] || fail "Quit with no game running wrote demo.sav"

# Exit ROM and save.
start demo.gb
wait_window "Vantle - Screen" || fail "no screen window on the second run"
SCREEN=$FOUND
wait_window "Vantle - Debugger" || fail "no main window on the second run"
MAIN=$FOUND
# The boot has been counted once the title shows (in green now).
shows_title() { near "$before" "$SHOT" 40 || same "$before" "$SHOT"; }
shoot_until 60 shows_title || fail "the demo did not show its title on the second run"
wait_for 60 holds 01 || fail "the second run's boot count 1 did not reach demo.sav"
rm -f "$APP_DIR/demo.sav"
key_until "$MAIN" ctrl+e 30 not_found "Vantle - Screen" || fail "Ctrl+E left the screen window"
wait_file "$APP_DIR/demo.sav" || fail "Exit ROM and save wrote no demo.sav"
holds 01 || fail "demo.sav does not hold the boot's count 1"
pass
