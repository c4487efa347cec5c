# The screen window: title, size for each scale, paced at about 60 frames a
# second, and the picture in it is the demo's.
. "$(dirname "$0")/lib.sh"

demo_frame
for scale in 1 2 3; do
    printf '[General]\r\nscreen_size=%d\r\n' "$scale" >"$APP_DIR/Vantle.ini"
    start demo.gb
    wait_window "Vantle - Screen" || fail "no screen window at scale $scale"
    SCREEN=$FOUND
    size=$("$XTOOL" size "$SCREEN")
    [ "$size" = "$((160 * scale))x$((144 * scale))" ] || fail "window $size at scale $scale"
    if [ "$scale" = 2 ]; then
        title=$("$XTOOL" title "$SCREEN")
        case "$title" in
        "Vantle - Screen" | "Vantle - Screen - "*" fps") ;;
        *) fail "title '$title'" ;;
        esac
        paced "$SCREEN" || fail "not paced at about 60 frames a second: the caption says '$("$XTOOL" title "$SCREEN")'"
        say "frame rate $RATE"
    fi
    if [ "$scale" = 1 ]; then
        # At x1 the window holds the frame pixel for pixel. Raised over the
        # console, it is drawn again at once (expose) or within a second.
        wait_for 60 window_shows "$DEMO_FRAME" "$SCREEN" || fail "the window does not show the demo's frame"
    fi
    stop_app
done
pass
