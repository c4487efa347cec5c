# A held d-pad key moves the demo's ball; the rest of the picture stays.
. "$(dirname "$0")/lib.sh"

start_demo
sleep 1.5
hold "$SCREEN" F12
wait_file "$APP_DIR/screenshots/screenshot0.png" || fail "no first screenshot"
hold "$SCREEN" Left 0.5
hold "$SCREEN" Up 0.3
hold "$SCREEN" F12
wait_file "$APP_DIR/screenshots/screenshot1.png" || fail "no second screenshot"
small_change "$APP_DIR/screenshots/screenshot0.png" "$APP_DIR/screenshots/screenshot1.png" "$WORK/moved.png" 128
case $? in
1) fail "the ball did not move" ;;
2) fail "more than the ball changed: $CHANGE" ;;
esac
pass
