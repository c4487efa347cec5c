# A cartridge the loader refuses: its report is in the console, the error box
# says so, and the program stays up and idle (no screen window).
. "$(dirname "$0")/lib.sh"

# The demo cut to half the size its header gives.
head -c 16384 "$APP_DIR/demo.gb" >"$APP_DIR/bad.gb"
with_settings
start bad.gb
id=$(wait_dialog 20) || fail "no error box"
grep -q "Error while loading cartridge." "$APP_DIR/err.txt" || fail "no loader error on stderr"
grep -q "Read the console output for details." "$APP_DIR/err.txt" || fail "the error text is incomplete"
console=$(wait_window "Vantle - Console" 5) || fail "no console window"
ink=$("$XTOOL" ink "$console")
[ "$ink" -gt 500 ] || fail "the console shows no report ($ink dark pixels)"
"$XTOOL" shot "$console" "$WORK/console.png"
dismiss "$id"
sleep 1
"$XTOOL" dialogs >/dev/null && fail "the error box is still open"
running || fail "the program ended after a bad cartridge"
"$XTOOL" find "Vantle - Screen" >/dev/null && fail "a screen window was opened for a refused cartridge"
"$XTOOL" find "Vantle - Debugger" >/dev/null || fail "the main window is gone"
pass
