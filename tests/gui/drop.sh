# Drag and drop: a cartridge (a file URI, XDND) dropped on the screen window
# stops the running game with saving and starts the dropped one, whose window
# takes the keyboard; dropped on the main window, the same. A dropped folder
# only gives a message.
. "$(dirname "$0")/lib.sh"

start_demo
wait_window "Vantle - Debugger" || fail "no main window"
MAIN=$FOUND
settle
mkdir -p "$WORK/games dir"
other="$WORK/games dir/other game.gb"
cp "$APP_DIR/demo.gb" "$other"

# The periodic save writes the boot count first; without its file, only the stop can write one.
wait_file "$APP_DIR/demo.sav" 60 || fail "no periodic save of the demo's boot count"
rm -f "$APP_DIR/demo.sav"
"$XTOOL" drop "$SCREEN" "$other" || fail "the screen window did not take the drop"
wait_file "$APP_DIR/demo.sav" || fail "the running game was not saved before the dropped one started"
wait_window "Vantle - Screen" || fail "no screen window for the dropped game"
SCREEN=$FOUND
screen_focused() { [ "$("$XTOOL" focus)" = "$SCREEN" ]; }
wait_for 30 screen_focused || fail "the dropped game's window does not have the keyboard (focus: $("$XTOOL" focus))"
# A first boot: the dropped cartridge runs, not the demo again (which counts its second).
settle

wait_file "$WORK/games dir/other game.sav" 60 || fail "no periodic save of the dropped game"
rm -f "$WORK/games dir/other game.sav"
"$XTOOL" drop "$MAIN" "$APP_DIR/demo.gb" || fail "the main window did not take the drop"
wait_file "$WORK/games dir/other game.sav" || fail "the dropped game was not saved when the next one was dropped"
wait_window "Vantle - Screen" || fail "no screen window for the game dropped on the main window"
SCREEN=$FOUND
wait_for 30 screen_focused || fail "the game's window does not have the keyboard (focus: $("$XTOOL" focus))"
# The demo again, with the count of its second boot (its .sav was read).
second_boot() { near "$SHOT" "$DEMO_FRAME" 40; }
shoot_until 60 second_boot || fail "the game dropped on the main window does not show the demo's second boot: $CHANGE"

# A folder is no cartridge: a message, and the game goes on.
"$XTOOL" drop "$SCREEN" "$WORK/games dir" || fail "the screen window did not take the folder"
wait_dialog 30 || fail "a dropped folder gave no message box"
box=$FOUND
grep -q "games dir is not a cartridge file" "$APP_DIR/err.txt" || fail "the message does not name the folder: $(tail -n 2 "$APP_DIR/err.txt")"
dismiss "$box"
found "Vantle - Screen" && [ "$FOUND" = "$SCREEN" ] || fail "the game stopped for a dropped folder"
paced "$SCREEN" || fail "the game does not go on after the dropped folder ($RATE fps)"
pass
