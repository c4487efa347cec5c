# The screen window: title (the game's name, the frame rate, "Paused" while
# paused), size for each scale up to x8, paced at about 60 frames a second,
# and the picture in it is the demo's.
. "$(dirname "$0")/lib.sh"

demo_frame
for scale in 1 2 3 6; do
    printf '[General]\r\nscreen_size=%d\r\n' "$scale" >"$APP_DIR/Vantle.ini"
    start demo.gb
    wait_window "Vantle - Screen" || fail "no screen window at scale $scale"
    SCREEN=$FOUND
    size=$("$XTOOL" size "$SCREEN")
    [ "$size" = "$((160 * scale))x$((144 * scale))" ] || fail "window $size at scale $scale"
    if [ "$scale" = 2 ]; then
        title=$("$XTOOL" title "$SCREEN")
        case "$title" in
        "Vantle - VANTLE DEMO" | "Vantle - VANTLE DEMO - "*" fps") ;;
        *) fail "title '$title'" ;;
        esac
        paced "$SCREEN" || fail "not paced at about 60 frames a second: the caption says '$("$XTOOL" title "$SCREEN")'"
        say "frame rate $RATE"
        titled() { [ "$("$XTOOL" title "$SCREEN")" = "$1" ]; }
        chord "$SCREEN" ctrl p
        wait_for 30 titled "Vantle - VANTLE DEMO - Paused" || fail "paused, the title is '$("$XTOOL" title "$SCREEN")'"
        chord "$SCREEN" ctrl p
        wait_for 30 rate_in "$SCREEN" 1 1000 || fail "the title after pausing again is '$("$XTOOL" title "$SCREEN")'"
    fi
    if [ "$scale" = 1 ]; then
        # At x1 the window holds the frame pixel for pixel. Raised over the
        # console, it is drawn again at once (expose) or within a second.
        wait_for 60 window_shows "$DEMO_FRAME" "$SCREEN" || fail "the window does not show the demo's frame"
    fi
    stop_app
done

# A cartridge whose header has no title is named by its file.
cp "$APP_DIR/demo.gb" "$APP_DIR/untitled.gb"
dd if=/dev/zero of="$APP_DIR/untitled.gb" bs=1 seek=308 count=16 conv=notrunc 2>/dev/null
sum=0
for b in $(od -An -tu1 -j 308 -N 25 "$APP_DIR/untitled.gb"); do sum=$(((sum - b - 1) & 255)); done
printf "\\$(printf %o "$sum")" | dd of="$APP_DIR/untitled.gb" bs=1 seek=333 conv=notrunc 2>/dev/null
start untitled.gb
wait_window "Vantle - Screen" || fail "no screen window for untitled.gb"
SCREEN=$FOUND
named() { case "$("$XTOOL" title "$SCREEN")" in "Vantle - untitled.gb - "*" fps") return 0 ;; esac; return 1; }
wait_for 30 named || fail "without a title in the header the caption is '$("$XTOOL" title "$SCREEN")'"
pass
