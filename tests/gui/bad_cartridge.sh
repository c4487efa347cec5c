# A cartridge the loader refuses: its report is in the console, the error box
# says so, and the program stays up and idle (no screen window).
. "$(dirname "$0")/lib.sh"

# The demo cut to half the size its header gives.
head -c 16384 "$APP_DIR/demo.gb" >"$APP_DIR/bad.gb"
with_settings
start bad.gb
wait_dialog || fail "no error box"
id=$FOUND
has_text() { grep -q -- "$1" "$APP_DIR/err.txt"; }
wait_for 30 has_text "Error while loading cartridge." || fail "no loader error on stderr"
has_text "Read the console output for details." || fail "the error text is incomplete"
has_text "The file is smaller (16 KiB) than its header says" || fail "the box does not say what is wrong with the file"
wait_window "Vantle - Console" 30 || fail "no console window"
console=$FOUND
inked() { ink=$("$XTOOL" ink "$console") && [ "$ink" -gt 500 ]; }
wait_for 30 inked || fail "the console shows no report (${ink:-no} dark pixels)"
"$XTOOL" shot "$console" "$WORK/console.png"
dismiss "$id"
wait_for 10 no_dialog || fail "the error box is still open"
running || fail "the program ended after a bad cartridge"
"$XTOOL" find "Vantle - Screen" >/dev/null && fail "a screen window was opened for a refused cartridge"
"$XTOOL" find "Vantle - Debugger" >/dev/null || fail "the main window is gone"
pass
