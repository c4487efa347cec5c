# F12 writes screenshot0.png, then screenshot1.png, into screenshots/ (made
# when missing); the picture equals the runner's frame of the demo.
. "$(dirname "$0")/lib.sh"

start_demo
[ ! -e "$APP_DIR/screenshots" ] || fail "screenshots/ exists before the test"
sleep 1.5  # the title has scrolled in
hold "$SCREEN" F12
wait_file "$APP_DIR/screenshots/screenshot0.png" || fail "F12 wrote no screenshot0.png"
hold "$SCREEN" F12
wait_file "$APP_DIR/screenshots/screenshot1.png" || fail "a second F12 wrote no screenshot1.png"
"$HEADLESS" --quiet --frames 120 --screenshot "$WORK/expected.png" "$APP_DIR/demo.gb" >/dev/null 2>&1 ||
    fail "the runner could not run the demo"
for n in 0 1; do
    "$PNGCMP" "$APP_DIR/screenshots/screenshot$n.png" "$WORK/expected.png" "$WORK/diff$n.png" ||
        fail "screenshot$n.png differs from the runner's frame"
done
pass
