# Closing the screen window stops the game and writes its battery RAM (.sav);
# the main window stays. The demo's count goes up once per boot and per A.
# (The battery RAM also reaches demo.sav a few seconds after each change: the
# file is removed after that, so only the closing can write it again.)
. "$(dirname "$0")/lib.sh"

sav="$APP_DIR/demo.sav"
start_demo
settle
home=$WORK/home.png
cp "$SHOT" "$home"
counted() { differ "$home" "$SHOT"; }
hold_until "$SCREEN" x 0.3 counted || fail "A did not change the count"   # 1 -> 2
holds2() { [ "$(head -c 6 "$sav" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = "564e544c0200" ]; }
wait_for 60 holds2 || fail "the count 2 did not reach demo.sav while running"
rm -f "$sav"
"$XTOOL" close "$SCREEN" || fail "cannot close the screen window"
wait_gone "Vantle - Screen" || fail "the screen window did not close"
wait_file "$sav" || fail "closing the screen window wrote no demo.sav"
running || fail "the program ended with the screen window"
"$XTOOL" find "Vantle - Debugger" >/dev/null || fail "the main window is gone"
head -c 6 "$sav" | od -An -tx1 | tr -d ' \n' >"$WORK/head1"
[ "$(cat "$WORK/head1")" = "564e544c0200" ] || fail "demo.sav holds $(cat "$WORK/head1"), not VNTL and count 2"
stop_app

# Next boot reads it back and counts 3.
start demo.gb
wait_window "Vantle - Screen" || fail "no screen window on the second run"
SCREEN=$FOUND
booted() { near "$home" "$SHOT" 40; }
shoot_until 60 booted || fail "the second run does not show the title with another count: $CHANGE"
"$XTOOL" close "$SCREEN"
wait_gone "Vantle - Screen" || fail "the screen window did not close the second time"
count3() { [ "$(head -c 6 "$sav" | od -An -tx1 | tr -d ' \n')" = "564e544c0300" ]; }
wait_for 30 count3 || fail "second run saved $(head -c 6 "$sav" | od -An -tx1 | tr -d ' \n'), not count 3"
pass
