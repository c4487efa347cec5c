# A cartridge that switches the LCD off and on in a loop never ends a frame by
# itself: the program still answers. Ctrl+Q in the main window and SIGTERM each
# end it with status 0, writing the battery RAM and the settings.
. "$(dirname "$0")/lib.sh"

"$BUILD/vantle-mkdevices" "$APP_DIR" || fail "cannot write the cartridges"
sav=$APP_DIR/lcd_toggle.sav
# marked [COUNT]: the .sav starts with "LCDT" (and the boot count, two hex digits).
marked() {
    _m=$(head -c 5 "$sav" 2>/dev/null | od -An -tx1 | tr -d ' \n')
    case "$_m" in 4c434454${1:-??}) return 0 ;; esac
    return 1
}
count() { head -c 5 "$sav" | tail -c 1 | od -An -tu1 | tr -d ' \n'; }

with_settings
start lcd_toggle.gb
wait_window "Vantle - Screen" || fail "the screen window did not appear"
# The periodic save writes what the game wrote a few seconds ago.
wait_for 60 marked || fail "no lcd_toggle.sav with LCDT while running"
first=$(count)
rm -f "$sav" "$APP_DIR/Vantle.ini"
wait_window "Vantle - Debugger" || fail "no main window"
main=$FOUND
focus "$main"
sleep 0.2
xdotool key ctrl+q
if ! wait_exit 60; then
    note "still running a minute after Ctrl+Q; once more"
    focus "$main"
    xdotool key ctrl+q
    wait_exit || fail "Ctrl+Q did not end the program"
fi
[ "$EXIT_STATUS" -eq 0 ] || fail "exit status $EXIT_STATUS after Ctrl+Q"
marked || fail "Ctrl+Q did not write the battery RAM"
[ "$(count)" = "$first" ] || fail "Ctrl+Q wrote count $(count), not $first"
[ -s "$APP_DIR/Vantle.ini" ] || fail "Ctrl+Q did not write Vantle.ini"

start lcd_toggle.gb
wait_window "Vantle - Screen" || fail "the screen window did not appear the second time"
second=$(printf '%02x' $(((first + 1) % 256)))
wait_for 60 marked "$second" || fail "the second run did not read the save back (count $first + 1)"
rm -f "$sav" "$APP_DIR/Vantle.ini"
kill -TERM "$APP_PID"
wait_exit 60 || fail "SIGTERM did not end the program"
[ "$EXIT_STATUS" -eq 0 ] || fail "exit status $EXIT_STATUS after SIGTERM"
marked "$second" || fail "SIGTERM did not write the battery RAM"
[ -s "$APP_DIR/Vantle.ini" ] || fail "SIGTERM did not write Vantle.ini"
pass
