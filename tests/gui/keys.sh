# The screen window's other keys: the speed-up key lifts the pacing, Ctrl+F
# twice leaves and restores the window with its picture, Ctrl+R resets the
# machine (the ball goes home, the demo counts one more boot).
. "$(dirname "$0")/lib.sh"

printf '[General]\r\nscreen_size=1\r\n' >"$APP_DIR/Vantle.ini"
start demo.gb
wait_window "Vantle - Screen" || fail "no screen window"
SCREEN=$FOUND
settle
home=$SHOT

# Held, the speed-up key lifts the pacing: some second shows more frames than
# the pacing allows; let go, the rate comes back to it.
for try in 1 2 3; do
    focus "$SCREEN"
    xdotool keydown space
    wait_for 30 rate_in "$SCREEN" 63 100000
    fast=$?
    xdotool keyup space
    [ $fast = 0 ] && break
    note "the speed-up key held for 30 s shows $RATE frames a second (try $try); again"
done
[ $fast = 0 ] || fail "speed-up key held, the caption still says $RATE frames a second"
say "frame rate with the speed-up key held: $RATE"
wait_for 60 rate_in "$SCREEN" 1 62 || fail "after the speed-up key, $RATE frames a second"
say "and after it: $RATE"

# Full screen on, then off again: the window comes back at x1 with the picture.
chord "$SCREEN" ctrl f
running || fail "the program ended on Ctrl+F"
not_x1() { found "Vantle - Screen" && [ "$("$XTOOL" size "$FOUND")" != 160x144 ]; }
wait_for 10 not_x1 || note "the window kept its size in full screen (no window manager)"
chord "$SCREEN" ctrl f
running || fail "the program ended on Ctrl+F"
x1() { found "Vantle - Screen" && [ "$("$XTOOL" size "$FOUND")" = 160x144 ]; }
wait_for 30 x1 || fail "no screen window at x1 after Ctrl+F twice"
SCREEN=$FOUND
wait_for 30 window_shows "$home" "$SCREEN" || fail "after Ctrl+F twice the window does not show the picture"

# The ball moves away; "r" alone does nothing; Ctrl+R brings the title back
# with the boot count one up.
moved() { differ "$home" "$SHOT"; }
hold_until "$SCREEN" Right 0.5 moved || fail "the ball did not move on Right"
hold "$SCREEN" r 0.3
chord "$SCREEN" ctrl r
booted_again() { near "$home" "$SHOT" 40; }
shoot_until 60 booted_again
case $? in
0) ;;
*) same "$home" "$SHOT" && fail "the reset did not count a boot"
   fail "after the reset more than the count differs (the ball did not go home?): $CHANGE" ;;
esac
pass
