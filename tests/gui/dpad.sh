# A held d-pad key moves the demo's ball; the rest of the picture stays.
. "$(dirname "$0")/lib.sh"

start_demo
settle
before=$SHOT
moved() { differ "$before" "$SHOT"; }
hold_until "$SCREEN" Left 0.5 moved || fail "the ball did not move on Left"
hold "$SCREEN" Up 0.3
shoot
near "$before" "$SHOT" 128
case $? in
1) fail "the ball did not move" ;;
2) fail "more than the ball changed: $CHANGE" ;;
esac
say "$CHANGE"
pass
