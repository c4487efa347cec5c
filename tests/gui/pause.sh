# Ctrl+P pauses: the frame rate drops to 0, the program's CPU use falls, and
# the picture does not change under a held d-pad key; Ctrl+P again resumes.
. "$(dirname "$0")/lib.sh"

start_demo
sleep 1.5
running_cpu=$(cpu 3)
chord "$SCREEN" ctrl p
sleep 2.2
rate=$(fps "$SCREEN")
[ "$rate" = 0 ] || fail "paused, the title still says $rate fps"
paused_cpu=$(cpu 3)
say "CPU running $running_cpu%, paused $paused_cpu%"
awk -v p="$paused_cpu" 'BEGIN { exit !(p < 5) }' || fail "paused, the program uses $paused_cpu% of a core"

hold "$SCREEN" F12
wait_file "$APP_DIR/screenshots/screenshot0.png" || fail "no screenshot while paused"
hold "$SCREEN" Right 0.5
hold "$SCREEN" F12
wait_file "$APP_DIR/screenshots/screenshot1.png" || fail "no second screenshot while paused"
"$PNGCMP" "$APP_DIR/screenshots/screenshot0.png" "$APP_DIR/screenshots/screenshot1.png" >/dev/null ||
    fail "the picture changed while paused"

chord "$SCREEN" ctrl p
sleep 0.3
hold "$SCREEN" Right 0.5
hold "$SCREEN" F12
wait_file "$APP_DIR/screenshots/screenshot2.png" || fail "no screenshot after resuming"
"$PNGCMP" "$APP_DIR/screenshots/screenshot1.png" "$APP_DIR/screenshots/screenshot2.png" >/dev/null &&
    fail "the picture did not change after resuming"
pass
