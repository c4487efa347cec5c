# The battery RAM is saved a few seconds after the game changed it, not only
# at the end: the demo's count goes up with A, the program is killed (-9) once
# the count is on disk, and the next start carries on from it.
. "$(dirname "$0")/lib.sh"

sav="$APP_DIR/demo.sav"
# saved COUNT: demo.sav holds "VNTL" and the count (two hex digits).
saved() { [ "$(head -c 6 "$sav" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = "564e544c${1}00" ]; }

start_demo
settle
home=$WORK/home.png
cp "$SHOT" "$home"
# The boot counted 1, written a few seconds later without any ending.
wait_for 60 saved 01 || fail "the boot's count 1 never reached demo.sav while running"
counted() { differ "$home" "$SHOT"; }
hold_until "$SCREEN" x 0.3 counted || fail "A did not change the count"   # 1 -> 2
wait_for 60 saved 02 || fail "the count 2 never reached demo.sav while running"
kill -9 "$APP_PID"
wait "$APP_PID" 2>/dev/null
APP_PID=
wait_gone "Vantle - " 30 || fail "the windows stayed after kill -9"
saved 02 || fail "demo.sav lost the count 2"

# The next start reads 2 and counts its boot: 3, on the screen and soon on disk.
start demo.gb
wait_window "Vantle - Screen" || fail "no screen window on the second run"
SCREEN=$FOUND
booted() { near "$home" "$SHOT" 40; }
shoot_until 60 booted || fail "the second run does not show the title with another count: $CHANGE"
wait_for 60 saved 03 || fail "the second run did not go on from count 2"
pass
