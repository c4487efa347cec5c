# Ctrl+P pauses: the caption's frame rate falls to 0, the program's CPU use
# falls, and the picture does not change under a held d-pad key; Ctrl+P again
# resumes: the rate comes back and the key moves the ball.
. "$(dirname "$0")/lib.sh"

start_demo
settle
wait_for 60 rate_in "$SCREEN" 1 1000 || fail "no frame rate in the caption: '$("$XTOOL" title "$SCREEN")'"
running_cpu=$(cpu 3)
chord "$SCREEN" ctrl p
wait_for 30 rate_in "$SCREEN" 0 0 || fail "paused, the caption still says $RATE fps"
paused_cpu=$(cpu 3)
say "CPU running $running_cpu%, paused $paused_cpu%"
awk -v p="$paused_cpu" 'BEGIN { exit !(p < 5) }' || fail "paused, the program uses $paused_cpu% of a core"

shoot
before=$SHOT
hold "$SCREEN" Right 0.5
shoot
same "$before" "$SHOT" || fail "the picture changed while paused"
rate_in "$SCREEN" 0 0 || fail "paused, the caption says $RATE fps after a key"

chord "$SCREEN" ctrl p
wait_for 30 rate_in "$SCREEN" 1 1000 || fail "after resuming, the caption still says $RATE fps"
paused=$SHOT
moved() { differ "$paused" "$SHOT"; }
hold_until "$SCREEN" Right 0.5 moved || fail "the picture did not change after resuming"
pass
