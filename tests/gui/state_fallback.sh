# Save states of a cartridge in a folder that takes no file: F2 writes the
# state into the save folder (~/.local/share/vantle/saves/, named with the
# cartridge's CRC like its battery save), F3 brings that moment back, and F3 on
# an empty slot says that the slot is empty.
. "$(dirname "$0")/lib.sh"

ro=$APP_DIR/ro
mkdir -p "$ro"
cp "$APP_DIR/demo.gb" "$ro/"
if [ "$(id -u)" = 0 ]; then
    command -v chattr >/dev/null 2>&1 || { say "SKIPPED: chattr is not installed"; exit $SKIP; }
    chattr +i "$ro" 2>/dev/null || { say "SKIPPED: chattr +i does not work here"; exit $SKIP; }
    trap 'chattr -i "$ro" 2>/dev/null; cleanup' EXIT
else
    chmod 555 "$ro"
    trap 'chmod 755 "$ro"; cleanup' EXIT
fi
saves=$XDG_DATA_HOME/vantle/saves
printf '[General]\r\nscreen_size=1\r\n' >"$APP_DIR/Vantle.ini"
start ro/demo.gb
wait_window "Vantle - Screen" || fail "the screen window did not appear"
SCREEN=$FOUND
settle
home=$SHOT
state_file() { STATE=$(ls "$saves"/demo-*.st1 2>/dev/null | head -n 1) && [ -n "$STATE" ]; }
for try in 1 2 3; do
    focus "$SCREEN"
    xdotool key F2
    wait_for 20 state_file && break
done
state_file || fail "F2 wrote no state in $saves: $(ls -la "$saves" 2>&1)"
case $(basename "$STATE") in
    demo-[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f].st1) ;;
    *) fail "the state is not named with the CRC: $STATE" ;;
esac
complete "$STATE" || fail "the state in $saves is not complete"
[ ! -e "$ro/demo.st1" ] || fail "a state was written into the read-only folder"
moved() { differ "$home" "$SHOT"; }
hold_until "$SCREEN" Left 0.5 moved || fail "the ball did not move on Left"
chord "$SCREEN" ctrl p
wait_for 30 rate_in "$SCREEN" 0 0 || fail "Ctrl+P did not pause"
focus "$SCREEN"
xdotool key F3
wait_for 30 window_shows "$home" "$SCREEN" || fail "paused, F3 did not bring back the state from $saves"

chord "$SCREEN" ctrl 2
focus "$SCREEN"
xdotool key F3
# Nothing to answer: the word comes on the screen line and standard error, not in a box.
said_empty() { grep -q "^Slot 2 is empty.$" "$APP_DIR/err.txt"; }
wait_for 30 said_empty || fail "the message does not say the slot is empty: $(tail -n 3 "$APP_DIR/err.txt")"
grep -q "No such file" "$APP_DIR/err.txt" && fail "the empty slot is reported as a missing file"
no_dialog || fail "a message box for an empty slot"
running || fail "the program ended after an empty slot"
pass
