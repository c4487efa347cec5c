# A camera cartridge on a machine without a webcam: the error box says so (vantle: OpenCV's
# messages; vantle-nocam: no camera features), and once it is closed the game runs on noise,
# a new picture each second.
. "$(dirname "$0")/lib.sh"

"$BUILD/vantle-mkdevices" "$APP_DIR" || fail "cannot write the cartridges"
# A machine with a webcam is told to open one that is not there.
[ -e /dev/video0 ] && export VANTLE_CAMERA_DEVICE="$WORK/no-camera%02d.png"
printf '[General]\r\nscreen_size=1\r\n' >"$APP_DIR/Vantle.ini"
start camera.gb
wait_dialog 30 || fail "no error box"
id=$FOUND
case "$(basename "$PROGRAM")" in
vantle-nocam)
    grep -q "Vantle was compiled without camera features." "$APP_DIR/err.txt" || fail "no 'without camera' message"
    ;;
*)
    grep -q "OpenCV ERROR: capture is NULL" "$APP_DIR/err.txt" || fail "no 'capture is NULL' message"
    grep -q "No camera detected?" "$APP_DIR/err.txt" || fail "the message's second line is missing"
    ;;
esac
dismiss "$id"
wait_window "Vantle - Screen" 60 || fail "the screen window did not appear"
SCREEN=$FOUND
running || fail "the program ended"

# A picture of the window once it is drawn, then pictures until new noise has been copied
# over a quarter of the old at the least (the 128x112 picture at x1, the window raised over
# the others).
shot() { "$XTOOL" shot "$SCREEN" "$1" || fail "cannot read the window"; }
changed() {  # changed A B: prints how many pixels differ
    "$PNGCMP" "$1" "$2" "$WORK/diff.png" | sed -n 's/^\([0-9]*\) of .*/\1/p'
}
xdotool windowraise "$SCREEN"
shot "$WORK/first.png"
drawn() { shot "$WORK/a.png"; [ -n "$(changed "$WORK/first.png" "$WORK/a.png")" ]; }
wait_for 30 drawn || fail "the window never shows a picture"
count=0
new_noise() {
    shot "$WORK/b.png"
    count=$(changed "$WORK/a.png" "$WORK/b.png")
    [ -n "$count" ] && [ "$count" -gt 3000 ]
}
wait_for 60 new_noise || fail "no new noise within 60 s (${count:-0} pixels changed)"
say "$count pixels of new noise"
"$XTOOL" dialogs >/dev/null && fail "another error box opened"
running || fail "the program ended"
pass
