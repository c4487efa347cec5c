# F12 writes screenshot0.png, screenshot1.png, ... into screenshots/ (made
# when missing); the picture equals the runner's frame of the demo.
. "$(dirname "$0")/lib.sh"

start_demo
[ ! -e "$APP_DIR/screenshots" ] || fail "screenshots/ exists before the test"
# Screenshots until the title has scrolled in; then one more, the same.
settle
first=$SHOT
shoot
same "$SHOT" "$DEMO_FRAME" || fail "$(basename "$SHOT") differs from the runner's frame: $("$PNGCMP" "$SHOT" "$DEMO_FRAME")"
say "$SHOTS screenshots, the last two ($(basename "$first"), $(basename "$SHOT")) equal to the runner's frame"
n=0
while [ $n -lt "$SHOTS" ]; do
    [ -s "$APP_DIR/screenshots/screenshot$n.png" ] || fail "no screenshot$n.png among the $SHOTS written"
    n=$((n + 1))
done
[ ! -e "$APP_DIR/screenshots/screenshot$SHOTS.png" ] || fail "more screenshots than F12 presses"
pass
