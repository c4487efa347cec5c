# A second game in the same process: Exit ROM and save (Ctrl+E), then Load ROM
# (Ctrl+L, the file chooser) opens the screen window again, paced, with the
# battery RAM the first game saved (the demo counts its second boot).
. "$(dirname "$0")/lib.sh"

start_demo
wait_window "Vantle - Debugger" || fail "no main window"
MAIN=$FOUND
settle
key_until "$MAIN" ctrl+e 30 not_found "Vantle - Screen" || fail "Ctrl+E left the screen window"
wait_file "$APP_DIR/demo.sav" || fail "Exit ROM and save wrote no demo.sav"

key_until "$MAIN" ctrl+l 60 found "Load ROM" || fail "Ctrl+L opened no file chooser"
chooser=$FOUND
# The path typed into the chooser's location field; typed again if the chooser stays.
for try in 1 2 3; do
    focus "$chooser"
    xdotool key ctrl+l ctrl+a
    xdotool type --delay 30 "$APP_DIR/demo.gb"
    xdotool key Return
    wait_gone "Load ROM" 20 && break
    note "the file chooser is still open (try $try)"
done
wait_window "Vantle - Screen" || fail "the second game opened no screen window"
SCREEN=$FOUND
paced "$SCREEN" || fail "the second game runs at '$RATE' frames a second"
# The demo's title with the count of a second boot.
demo_frame
second_boot() { near "$SHOT" "$DEMO_FRAME" 40; }
shoot_until 60 second_boot
case $? in
0) ;;
*) same "$SHOT" "$DEMO_FRAME" && fail "the second game shows the first boot's count: the .sav was not read"
   fail "the second game's picture is not the demo's: $CHANGE" ;;
esac
pass
