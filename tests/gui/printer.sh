# Options > Serial Port > GB Printer while a game runs plugs the printer in: the game's
# print job (sent on A) becomes screenshots/printer0.png, the page the runner's --printer
# writes for the same job; the choice is kept in the settings file.
. "$(dirname "$0")/lib.sh"

"$BUILD/vantle-mkdevices" "$APP_DIR" || fail "cannot write the cartridges"
mkdir -p "$WORK/expected"
"$HEADLESS" --quiet --frames 300 --printer "$WORK/expected" "$APP_DIR/printer-auto.gb" >/dev/null 2>&1 ||
    fail "the runner did not run the print job"
[ -s "$WORK/expected/printer0.png" ] || fail "the runner printed no page"

with_settings
start printer.gb
wait_window "Vantle - Screen" 60 || fail "the screen window did not appear"
SCREEN=$FOUND
wait_window "Vantle - Debugger" 30 || fail "no main window"
MAIN=$FOUND
menu "$MAIN" alt+o e -- Down Return
hold "$SCREEN" x 0.5  # A: the game prints
wait_file "$APP_DIR/screenshots/printer0.png" 30 || fail "no printer0.png after printing"
"$PNGCMP" "$APP_DIR/screenshots/printer0.png" "$WORK/expected/printer0.png" "$WORK/page-diff.png" ||
    fail "the page differs from the runner's"
hold "$SCREEN" x 0.5
wait_file "$APP_DIR/screenshots/printer1.png" 30 || fail "a second print wrote no printer1.png"
key_until "$MAIN" ctrl+q 60 ended || fail "Ctrl+Q did not end the program"
wait_exit || fail "Ctrl+Q did not end the program"
grep -q "serial_device=GBPrinter" "$APP_DIR/Vantle.ini" || fail "the serial device was not saved"
pass
