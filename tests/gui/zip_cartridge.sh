# A zipped cartridge: the first cartridge inside (by name) runs as the plain
# one does, and its battery save is written beside the zip under the zip's
# name. A zip without a cartridge says so in the error box.
. "$(dirname "$0")/lib.sh"

printf 'not a cartridge\n' >"$WORK/readme.txt"
"$BUILD/vantle-mkzip" "$APP_DIR/game.zip" readme.txt "$WORK/readme.txt" demo.gb "$APP_DIR/demo.gb" ||
    fail "cannot make game.zip"
"$BUILD/vantle-mkzip" "$APP_DIR/notes.zip" readme.txt "$WORK/readme.txt" || fail "cannot make notes.zip"
rm -f "$APP_DIR/demo.sav"
printf '[General]\r\nscreen_size=1\r\n' >"$APP_DIR/Vantle.ini"
start game.zip
wait_window "Vantle - Screen" || fail "the zipped cartridge opened no screen window"
SCREEN=$FOUND
settle
grep -q "UNSUPPORTED" "$APP_DIR/out.txt" "$APP_DIR/err.txt" && fail "the zip was read as a cartridge"
wait_window "Vantle - Debugger" || fail "no main window"
focus "$FOUND"
sleep 0.2
xdotool key ctrl+q
wait_exit 60 || fail "Ctrl+Q did not end the program"
[ -s "$APP_DIR/game.sav" ] || fail "no game.sav beside game.zip: $(ls "$APP_DIR")"
[ ! -e "$APP_DIR/demo.sav" ] || fail "the save is named after the cartridge inside, not the zip"

start notes.zip
wait_dialog || fail "a zip without a cartridge gave no error box"
grep -q "holds no .gb, .gbc or .sgb file" "$APP_DIR/err.txt" ||
    fail "the box does not say that there is no cartridge: $(tail -n 3 "$APP_DIR/err.txt")"
"$XTOOL" find "Vantle - Screen" >/dev/null && fail "a screen window was opened for notes.zip"
pass
