# The screen window: title, size for each scale, about 60 frames a second,
# and the picture in it is the demo's.
. "$(dirname "$0")/lib.sh"

for scale in 1 2 3; do
    printf '[General]\r\nscreen_size=%d\r\n' "$scale" >"$APP_DIR/Vantle.ini"
    start demo.gb
    SCREEN=$(wait_window "Vantle - Screen" 20) || fail "no screen window at scale $scale"
    size=$("$XTOOL" size "$SCREEN")
    [ "$size" = "$((160 * scale))x$((144 * scale))" ] || fail "window $size at scale $scale"
    if [ "$scale" = 2 ]; then
        title=$("$XTOOL" title "$SCREEN")
        case "$title" in
        "Vantle - Screen" | "Vantle - Screen - "*" fps") ;;
        *) fail "title '$title'" ;;
        esac
        sleep 2.2
        rate=$(fps "$SCREEN")
        [ -n "$rate" ] || fail "no frame rate in the title: '$("$XTOOL" title "$SCREEN")'"
        [ "$rate" -ge 50 ] && [ "$rate" -le 62 ] || fail "paced at $rate frames a second"
        say "frame rate $rate"
    fi
    if [ "$scale" = 1 ]; then
        # At x1 the window holds the frame pixel for pixel. Raised over the
        # console, it is drawn again at once (expose) or within a second.
        sleep 1.5
        xdotool windowraise "$SCREEN"
        sleep 1.2
        window_shows_demo "$SCREEN" || fail "the window does not show the demo's frame"
    fi
    kill -9 "$APP_PID"
    wait "$APP_PID" 2>/dev/null
    APP_PID=
    wait_gone "Vantle - Screen" 5
done
pass
