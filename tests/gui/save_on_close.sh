# Closing the screen window stops the game and writes its battery RAM (.sav);
# the main window stays. The demo's count goes up once per boot and per A.
. "$(dirname "$0")/lib.sh"

sav="$APP_DIR/demo.sav"
start_demo
sleep 1
hold "$SCREEN" x 0.3   # A: count 1 -> 2
sleep 0.3
[ ! -e "$sav" ] || fail "demo.sav exists before the window is closed"
"$XTOOL" close "$SCREEN" || fail "cannot close the screen window"
wait_gone "Vantle - Screen" 10 || fail "the screen window did not close"
wait_file "$sav" 5 || fail "closing the screen window wrote no demo.sav"
running || fail "the program ended with the screen window"
"$XTOOL" find "Vantle - Debugger" >/dev/null || fail "the main window is gone"
head -c 6 "$sav" | od -An -tx1 | tr -d ' \n' >"$WORK/head1"
[ "$(cat "$WORK/head1")" = "564e544c0200" ] || fail "demo.sav holds $(cat "$WORK/head1"), not VNTL and count 2"
kill -9 "$APP_PID"
wait "$APP_PID" 2>/dev/null
APP_PID=

# Next boot reads it back and counts 3.
start demo.gb
SCREEN=$(wait_window "Vantle - Screen" 20) || fail "no screen window on the second run"
sleep 1
"$XTOOL" close "$SCREEN"
wait_gone "Vantle - Screen" 10 || fail "the screen window did not close the second time"
sleep 0.5
head -c 6 "$sav" | od -An -tx1 | tr -d ' \n' >"$WORK/head2"
[ "$(cat "$WORK/head2")" = "564e544c0300" ] || fail "second run saved $(cat "$WORK/head2"), not count 3"
pass
