# A save that cannot be written (the file made immutable) is told once, with
# the file and the reason, however often it fails: once while playing, not
# again when the program quits, which ends once with status 0.
. "$(dirname "$0")/lib.sh"

command -v chattr >/dev/null 2>&1 || { say "SKIPPED: chattr is not installed"; exit $SKIP; }
sav="$APP_DIR/demo.sav"
start_demo
settle
home=$WORK/home.png
cp "$SHOT" "$home"
wait_for 60 complete "$sav" || fail "no demo.sav while running"
chattr +i "$sav" 2>/dev/null || { say "SKIPPED: chattr +i does not work here"; exit $SKIP; }
trap 'chattr -i "$sav" 2>/dev/null; cleanup' EXIT
counted() { differ "$home" "$SHOT"; }
hold_until "$SCREEN" x 0.3 counted || fail "A did not change the count"
wait_dialog || fail "no message box for the failing save"
told() { [ "$(grep -c "^Couldn't save SRAM to demo.sav: Operation not permitted.$" "$APP_DIR/err.txt")" = "$1" ]; }
told 1 || fail "the failure is not told with the file and the reason: $(cat "$APP_DIR/err.txt")"
dismiss "$FOUND"
# More changes, more failing saves: nothing more is said.
cp "$SHOT" "$home"
hold_until "$SCREEN" x 0.3 counted || fail "A did not change the count again"
wait_window "Vantle - Debugger" || fail "no main window"
main=$FOUND
focus "$main"
sleep 0.2
xdotool key ctrl+q
wait_exit 60 || { dialog_shown && fail "a second box at the end"; fail "Ctrl+Q did not end the program"; }
[ "$EXIT_STATUS" -eq 0 ] || fail "exit status $EXIT_STATUS"
told 1 || fail "the failure was told $(grep -c "^Couldn't save SRAM" "$APP_DIR/err.txt") times"
pass
