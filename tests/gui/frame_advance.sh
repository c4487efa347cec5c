# F6 while paused runs one frame and pauses again: with Right held the ball moves a
# little at each press (a few pixels change), and the picture then stays as it is.
. "$(dirname "$0")/lib.sh"

start_demo
settle
chord "$SCREEN" ctrl p
wait_for 30 rate_in "$SCREEN" 0 0 || fail "paused, the caption still says $RATE fps"
shoot
paused=$SHOT

# advance: F6 with Right held; true when the picture changed from $1.
advance() {
    focus "$SCREEN"
    sleep 0.1
    xdotool keydown Right
    sleep 0.2
    xdotool key F6
    sleep 0.3
    xdotool keyup Right
    sleep 0.1
    shoot
    differ "$1" "$SHOT"
}
tries=0
until advance "$paused"; do
    tries=$((tries + 1))
    [ $tries -lt 3 ] || fail "F6 did not change the paused picture"
done
one=$SHOT
near "$paused" "$one" 200 || fail "one frame changed more than the ball: $CHANGE"
say "one frame: $CHANGE"

# Paused again: a held key alone changes nothing.
hold "$SCREEN" Right 0.5
shoot
same "$one" "$SHOT" || fail "the picture changed after the frame advance (not paused again)"
wait_for 30 rate_in "$SCREEN" 0 0 || fail "after F6 the caption still says $RATE fps"

tries=0
until advance "$one"; do
    tries=$((tries + 1))
    [ $tries -lt 3 ] || fail "a second F6 did not change the picture"
done
near "$one" "$SHOT" 200 || fail "the second frame changed more than the ball: $CHANGE"
pass
