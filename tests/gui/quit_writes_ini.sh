# First run: a missing settings file is no error (no box; the console and
# standard error say the defaults are used); Quit (Ctrl+Q in the main window)
# with the demo running writes Vantle.ini with the start values and the demo's
# battery RAM, and ends with status 0.
. "$(dirname "$0")/lib.sh"

start demo.gb
wait_window "Vantle - Screen" || fail "no screen window"
no_dialog || fail "a message box at the first start"
grep -q "Vantle.ini not found: the default settings are used." "$APP_DIR/err.txt" ||
    fail "nothing said about the default settings"
SCREEN=$FOUND
settle
wait_window "Vantle - Debugger" || fail "no main window"
main=$FOUND
key_until "$main" ctrl+q 60 ended || fail "Ctrl+Q did not end the program"
wait_exit || fail "Ctrl+Q did not end the program"
[ "$EXIT_STATUS" -eq 0 ] || fail "exit status $EXIT_STATUS"
[ -s "$APP_DIR/Vantle.ini" ] || fail "no Vantle.ini written"
printf '%s\r\n' "[General]" "debug_msg_enable=false" "debugger_font_size=10" "debugger_io_window_font_size=5" \
    "screen_size=2" "" "[GameBoy]" "hardware_type=Auto" "serial_device=None" "load_boot_rom=true" \
    "enable_blur=true" "real_colors=false" "gb_palette=#FFFFFFFFFFFF" "" "[Sound]" "channels_enabled=#F" \
    "volume=#40" "mute_sound=false" "" "[Controls]" "P1_A=x" "P1_B=z" "P1_Start=return" "P1_Select=right shift" "P1_Right=right" \
    "P1_Left=left" "P1_Up=up" "P1_Down=down" "SpeedUp=space" "" >"$WORK/expected.ini"
# The start-value file byte for byte, then the windows' places (the older build's file
# ended before them).
cmp -n "$(wc -c <"$WORK/expected.ini")" "$APP_DIR/Vantle.ini" "$WORK/expected.ini" ||
    fail "Vantle.ini does not start with the start-value file"
tail -c +"$(($(wc -c <"$WORK/expected.ini") + 1))" "$APP_DIR/Vantle.ini" >"$WORK/rest.ini"
head -n 1 "$WORK/rest.ini" | grep -q '^\[Windows\]' || fail "after the start values comes no [Windows] section: $(cat "$WORK/rest.ini")"
grep -q '^screen_x=' "$WORK/rest.ini" && grep -q '^debugger_x=' "$WORK/rest.ini" && grep -q '^console_w=' "$WORK/rest.ini" ||
    fail "the windows' places are not all written: $(cat "$WORK/rest.ini")"
[ -s "$APP_DIR/demo.sav" ] || fail "quitting with the game running wrote no demo.sav"
pass
