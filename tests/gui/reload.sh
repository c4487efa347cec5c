# A second game in the same process: Exit ROM and save (Ctrl+E), then Load ROM
# (Ctrl+L, the file chooser) opens the screen window again, paced, with the
# battery RAM the first game saved (the demo counts its second boot).
. "$(dirname "$0")/lib.sh"

start_demo
MAIN=$(wait_window "Vantle - Debugger" 5) || fail "no main window"
sleep 1
xdotool windowfocus --sync "$MAIN"
sleep 0.2
xdotool key ctrl+e
wait_gone "Vantle - Screen" 10 || fail "Ctrl+E left the screen window"
wait_file "$APP_DIR/demo.sav" 5 || fail "Exit ROM and save wrote no demo.sav"

xdotool windowfocus --sync "$MAIN"
sleep 0.2
xdotool key ctrl+l
chooser=$(wait_window "Load ROM" 10) || fail "Ctrl+L opened no file chooser"
xdotool windowfocus --sync "$chooser"
sleep 0.3
xdotool type "$APP_DIR/demo.gb"
sleep 0.3
xdotool key Return
SCREEN=$(wait_window "Vantle - Screen" 20) || fail "the second game opened no screen window"
sleep 2.2
rate=$(fps "$SCREEN")
[ -n "$rate" ] && [ "$rate" -ge 45 ] && [ "$rate" -le 62 ] || fail "the second game runs at '$rate' frames a second"
hold "$SCREEN" F12
wait_file "$APP_DIR/screenshots/screenshot0.png" || fail "no screenshot of the second game"
"$HEADLESS" --quiet --frames 120 --screenshot "$WORK/first-boot.png" "$APP_DIR/demo.gb" >/dev/null 2>&1
small_change "$APP_DIR/screenshots/screenshot0.png" "$WORK/first-boot.png" "$WORK/diff.png" 40
case $? in
1) fail "the second game shows the first boot's count: the .sav was not read" ;;
2) fail "the second game's picture is not the demo's: $CHANGE" ;;
esac
pass
