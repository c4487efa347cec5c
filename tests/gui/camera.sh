# A camera cartridge on a machine without a webcam: no message box (nothing to answer), the
# reason on standard error and the console (vantle: OpenCV's messages; vantle-nocam: no camera
# features), "No webcam: noise shown" on the screen line, and the game runs on noise, a new
# picture each second.
. "$(dirname "$0")/lib.sh"

"$BUILD/vantle-mkdevices" "$APP_DIR" || fail "cannot write the cartridges"
# A machine with a webcam is told to open one that is not there.
[ -e /dev/video0 ] && export VANTLE_CAMERA_DEVICE="$WORK/no-camera%02d.png"
printf '[General]\r\nscreen_size=1\r\n' >"$APP_DIR/Vantle.ini"
start camera.gb
said() { grep -q "$1" "$APP_DIR/err.txt"; }
case "$(basename "$PROGRAM")" in
vantle-nocam)
    wait_for 30 said "Vantle was compiled without camera features." || fail "no 'without camera' message"
    ;;
*)
    wait_for 30 said "OpenCV ERROR: capture is NULL" || fail "no 'capture is NULL' message"
    grep -q "No camera detected?" "$APP_DIR/err.txt" || fail "the message's second line is missing"
    ;;
esac
wait_window "Vantle - Screen" 60 || fail "the screen window did not appear"
no_dialog || fail "a message box opened for the missing webcam"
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
"$XTOOL" dialogs >/dev/null && fail "an error box opened"
running || fail "the program ended"
pass
