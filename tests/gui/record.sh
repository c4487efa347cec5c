# File > Record Input in the desktop, replayed by the runner: the demo is reset
# and a state written beside the script; the ball is moved with Left and Right;
# paused, File > Stop ends the script with its frame count and F2 saves the
# machine. The runner replaying the script for that many frames reaches the very
# same machine: one more frame from the desktop's state and one more from the
# replay give the same state file, byte for byte. Then Options > Cheats takes a
# code, refuses a malformed one with its reason, and keeps them in demo.cht.
. "$(dirname "$0")/lib.sh"

start_demo
wait_window "Vantle - Debugger" || fail "no main window"
MAIN=$FOUND
settle
home=$SHOT

menu "$MAIN" alt+f -- i
wait_window "Record Input" 30 || fail "File > Record Input gave no file dialog"
dialog=$FOUND
focus "$dialog"
sleep 0.2
xdotool key ctrl+a
xdotool type "$APP_DIR/session.input"
xdotool key Return
wait_gone "Record Input" || fail "the file dialog did not close"
wait_file "$APP_DIR/session.input.state" || fail "no state beside the script"
grep -q "^state session.input.state$" "$APP_DIR/session.input" || fail "the script does not name its state"

moved() { differ "$home" "$SHOT"; }
hold_until "$SCREEN" Left 0.5 moved || fail "the ball did not move on Left"
hold "$SCREEN" Right 0.4
hold "$SCREEN" Left 0.3
chord "$SCREEN" ctrl p
wait_for 30 rate_in "$SCREEN" 0 0 || fail "Ctrl+P did not pause"
menu "$MAIN" alt+f -- t
ended_script() { grep -q "^# [0-9]* frames$" "$APP_DIR/session.input"; }
wait_for 30 ended_script || fail "File > Stop did not end the script: $(tail -n 3 "$APP_DIR/session.input")"
frames=$(sed -n 's/^# \([0-9]*\) frames$/\1/p' "$APP_DIR/session.input")
grep -q "press left" "$APP_DIR/session.input" || fail "Left is not in the script: $(cat "$APP_DIR/session.input")"
focus "$SCREEN"
xdotool key F2
wait_file "$APP_DIR/demo.st1" 20 || fail "F2 wrote no demo.st1"

"$HEADLESS" --quiet --load-state "$APP_DIR/demo.st1" --frames 1 --save-state "$WORK/desktop.state" "$APP_DIR/demo.gb" ||
    fail "the runner could not go on from the desktop's state"
"$HEADLESS" --quiet --input "$APP_DIR/session.input" --frames $((frames + 1)) --save-state "$WORK/replay.state" \
    "$APP_DIR/demo.gb" || fail "the runner could not replay the script"
cmp -s "$WORK/desktop.state" "$WORK/replay.state" ||
    fail "the replay of $frames frames is not the recorded session"
say "recorded $frames frames, replayed exactly"

# The Cheats window: one code added, a malformed one refused with its reason.
menu "$MAIN" alt+o -- t
wait_window "Cheats" 30 || fail "Options > Cheats gave no window"
cheats=$FOUND
focus "$cheats"
sleep 0.2
xdotool key alt+o
xdotool type "014200C1"
xdotool key alt+n
xdotool type "lives"
xdotool key Return
kept() { grep -q "^on 014200C1 lives$" "$APP_DIR/demo.cht"; }
wait_for 30 kept || fail "the code is not in demo.cht"
focus "$cheats"
xdotool key alt+o
xdotool type "01G200C1"
xdotool key Return
# A refused code stays in its field: replaced by a good one, which goes in after it.
xdotool key alt+o ctrl+a
xdotool type "00a-17b"
xdotool key Return
second() { grep -q "^on 00A-17B$" "$APP_DIR/demo.cht"; }
wait_for 30 second || fail "the second code is not in demo.cht: $(cat "$APP_DIR/demo.cht")"
! grep -qi "01G200C1" "$APP_DIR/demo.cht" || fail "a malformed code reached demo.cht"
[ "$(grep -c "^on" "$APP_DIR/demo.cht")" = 2 ] || fail "demo.cht holds other codes: $(cat "$APP_DIR/demo.cht")"
pass
