# Super Game Boy mode in the screen window: at x2 the window is 512x448 and shows the
# whole frame with the border; with four joypads requested, the keys of players 2-4
# move their sprites while player 1's stays. At x1 the window is 256x224 and holds the
# runner's frame pixel for pixel, and F12 writes that frame, border and all; at x3 the
# window is 768x672.
. "$(dirname "$0")/lib.sh"

[ -x "$BUILD/vantle-mkfixtures" ] || { say "SKIPPED: vantle-mkfixtures not built"; exit $SKIP; }
"$BUILD/vantle-mkfixtures" "$WORK/fixtures" || fail "cannot write the fixture cartridges"
cp "$WORK/fixtures/sgb4.gb" "$APP_DIR/"
printf '[General]\r\nscreen_size=2\r\nP2_Down=s\r\nP3_Down=g\r\nP4_Down=k\r\n' >"$APP_DIR/Vantle.ini"
"$HEADLESS" --quiet --frames 120 --screenshot "$WORK/expected.png" "$APP_DIR/sgb4.gb" ||
    fail "the runner did not draw the fixture"

pixel() { "$PNGCMP" --pixel "$1" "$2" "$3"; }
# same_as_expected X Y...: the window's pixel in the middle of each frame pixel's 2x2
# block is the runner's pixel.
same_as_expected() { same_at_scale 2 "$@"; }
# same_at_scale S X Y...: the same, with each frame pixel an SxS block. The window is
# raised over the console and main window first, so that the grab sees all of it.
same_at_scale() {
    _s=$1
    shift
    xdotool windowraise "$SCREEN" 2>/dev/null
    "$XTOOL" shot "$SCREEN" "$WORK/window.png" || return 1
    while [ $# -ge 2 ]; do
        [ "$(pixel $(($1 * _s + _s / 2)) $(($2 * _s + _s / 2)) "$WORK/window.png")" = "$(pixel "$1" "$2" "$WORK/expected.png")" ] ||
            return 1
        shift 2
    done
}
start sgb4.gb
wait_window "Vantle - Screen" 60 || fail "no screen window"
SCREEN=$FOUND
size=$("$XTOOL" size "$SCREEN")
[ "$size" = "512x448" ] || fail "window $size in Super Game Boy mode at x2"

# Solid border tiles in the corners and along the edges, the game's backdrop, the four
# sprites (frame coordinates; sprite p's middle is at 84 + 24p, 108).
sprites="84 108 108 108 132 108 156 108"
wait_for 60 same_as_expected 12 4 252 4 4 220 244 220 140 4 4 108 100 100 $sprites ||
    fail "the window does not show the border and the sprites: $(pixel 25 9 "$WORK/window.png") at (12,4)"

# Players 2-4 hold Down: their sprites leave their places, player 1's stays.
backdrop=$(pixel 100 100 "$WORK/expected.png")
moved() {
    xdotool windowraise "$SCREEN" 2>/dev/null
    "$XTOOL" shot "$SCREEN" "$WORK/window.png" || return 1
    for x in 108 132 156; do
        [ "$(pixel $((x * 2 + 1)) 217 "$WORK/window.png")" = "$backdrop" ] || return 1
    done
}
focus "$SCREEN"
xdotool keydown s keydown g keydown k
wait_for 60 moved
held=$?
xdotool keyup s keyup g keyup k
[ $held = 0 ] || fail "the sprites of players 2-4 did not move"
[ "$(pixel 169 217 "$WORK/window.png")" = "$(pixel 84 108 "$WORK/expected.png")" ] || fail "player 1's sprite moved"
stop_app

for scale in 1 3; do
    printf '[General]\r\nscreen_size=%d\r\n' "$scale" >"$APP_DIR/Vantle.ini"
    start sgb4.gb
    wait_window "Vantle - Screen" 60 || fail "no screen window at x$scale"
    SCREEN=$FOUND
    size=$("$XTOOL" size "$SCREEN")
    [ "$size" = "$((256 * scale))x$((224 * scale))" ] || fail "window $size in Super Game Boy mode at x$scale"
    if [ "$scale" = 1 ]; then
        wait_for 60 window_shows "$WORK/expected.png" "$SCREEN" || fail "the window at x1 is not the runner's frame"
        shoot
        same "$SHOT" "$WORK/expected.png" ||
            fail "the screenshot is not the runner's frame: $("$PNGCMP" "$SHOT" "$WORK/expected.png")"
    else
        wait_for 60 same_at_scale 3 12 4 252 4 4 220 244 220 100 100 $sprites ||
            fail "the window at x3 does not show the border and the sprites"
    fi
    stop_app
done
pass
