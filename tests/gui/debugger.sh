# The debugger in the real program: a breakpoint set in the editor by its label
# stops the game there (its description shown literally, debug messages being
# on) and the panes show the registers, stack, listing and
# memory the cartridge left; F7 steps one instruction; the memory entry moves
# the dump; the I/O window shows the registers as soon as it opens at the stop
# and again after a step; the VRAM viewer's tiles page shows the cartridge's tiles and a
# click reports the tile and enlarges it; clicks on the map, a sprite and a
# palette colour report the cell, the sprite and the colour. Texts are read back as a user would
# copy them (click, Ctrl+A, Ctrl+C).
. "$(dirname "$0")/lib.sh"

"$BUILD/vantle-mkdevices" "$APP_DIR" || fail "cannot write the cartridges"
printf '[General]\r\ndebug_msg_enable=true\r\nscreen_size=1\r\n' >"$APP_DIR/Vantle.ini"
start debugger.gb
wait_window "Vantle - Screen" || fail "no screen window"
wait_window "Vantle - Debugger" || fail "no main window"
MAIN=$FOUND
found "Vantle - Orvane" && "$XTOOL" close "$FOUND"

# copy WINDOW X Y: the text of the view at (X, Y) of the window, in COPIED.
copy() {
    xdotool windowraise "$1"
    focus "$1"
    xdotool mousemove --window "$1" "$2" "$3" click 1
    sleep 0.2
    xdotool key ctrl+a ctrl+c
    sleep 0.2
    COPIED=$("$XTOOL" clipboard)
}
# shows WINDOW X Y TEXT: the view's text holds TEXT (a fixed string, lines allowed).
shows() {
    copy "$1" "$2" "$3"
    case "$COPIED" in *"$4"*) return 0 ;; esac
    return 1
}
cpu_shows() { shows "$MAIN" 40 90 "$1"; }

# The panes show the machine as soon as the game is loaded, not placeholders.
loaded_cpu() {
    copy "$MAIN" 40 90
    case "$COPIED" in *"PC:----"* | *"PC:FFFF"*) return 1 ;; *"PC:"[0-9A-F][0-9A-F][0-9A-F][0-9A-F]*) return 0 ;; esac
    return 1
}
wait_for 10 loaded_cpu || fail "the CPU pane does not show the loaded game: $COPIED"
wait_for 10 shows "$MAIN" 300 500 "0000: " || fail "the memory pane does not show the loaded game: $COPIED"

# Breakpoint editor: Add, the label typed as the address, the check box ticked.
menu "$MAIN" alt+d -- b
wait_window "Vantle - Breakpoint Editor" || fail "Debug > Breakpoint Editor opened nothing"
EDITOR=$FOUND
focus "$EDITOR"
sleep 0.2
xdotool key Tab space
sleep 0.3
xdotool mousemove --window "$EDITOR" 80 46 click 1
sleep 0.3
xdotool key Return
sleep 0.3
xdotool type BreakHere
xdotool key Return
sleep 0.3
xdotool key Left space
sleep 0.3
# A description is shown as it is typed, never read as a format.
xdotool key Right Right Return
sleep 0.3
xdotool type 'Stop %s%n%s%n 100%'
xdotool key Return
sleep 0.3
"$XTOOL" shot "$EDITOR" "$WORK/editor.png"
"$XTOOL" close "$EDITOR"
wait_gone "Vantle - Breakpoint Editor" || fail "the breakpoint editor did not close"

# The game stops at 0x0400 with the registers it set, after the description's message box.
wait_dialog 30 || fail "no message box with the breakpoint's description"
"$XTOOL" shot "$FOUND" "$WORK/description.png"
dismiss "$FOUND"
running || fail "the program ended on the breakpoint's description"
wait_for 30 cpu_shows "PC:0400" || fail "no stop at BreakHere: the CPU pane shows $COPIED"
"$XTOOL" shot "$MAIN" "$WORK/stopped.png"
want="AF:3C20
BC:1234
DE:5678
HL:9ABC
SP:DFEC
PC:0400

C:0  H:1
N:0  Z:0"
[ "$COPIED" = "$want" ] || fail "CPU pane after the stop: $COPIED"
wait_for 10 shows "$MAIN" 40 400 "DFEC:5678" || fail "the stack pane does not show DFEC:5678: $COPIED"
case "$COPIED" in *"DFEE:1234"*) ;; *) fail "the stack pane does not show DFEE:1234: $COPIED" ;; esac
wait_for 10 shows "$MAIN" 300 100 "BreakHere:
0400:00       nop
0401:00       nop
0402:C30004   jp BreakHere" || fail "the listing around PC: $COPIED"

# F7: one instruction.
focus "$MAIN"
xdotool key F7
wait_for 10 cpu_shows "PC:0401" || fail "F7 did not step to 0401: $COPIED"

# The memory entry: C000 dumps the bytes the cartridge counted there.
# (The entry comes before the dump in the focus chain; it selects its text on focus.)
xdotool mousemove --window "$MAIN" 300 500 click 1
sleep 0.2
xdotool key shift+Tab ctrl+a
xdotool type C000
sleep 0.3
wait_for 10 shows "$MAIN" 300 500 "C000: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F  ................
C010: " || fail "memory dump at C000: $COPIED"
# A byte typed over in place: the cursor to the first byte of the first line, then A5.
xdotool mousemove --window "$MAIN" 300 500 click 1
sleep 0.2
xdotool key ctrl+Home Right Right Right Right Right Right a 5
wait_for 10 shows "$MAIN" 300 500 "C000: A5 01 02" || fail "the byte typed at C000 was not written: $COPIED"
# The text column shows what the bytes spell; the scroll bar reaches the end of the map.
xdotool mousemove --window "$MAIN" 300 500 click 1
sleep 0.2
xdotool key ctrl+Home Right Right Right Right Right Right 4 1
wait_for 10 shows "$MAIN" 300 500 "C000: 41 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F  A..............." ||
    fail "the text column does not show the byte typed: $COPIED"
xdotool mousemove --window "$MAIN" 300 500 click 1
sleep 0.2
xdotool key shift+Tab ctrl+a
xdotool type FFF0
wait_for 10 shows "$MAIN" 300 500 "FFF0: " || fail "the memory pane does not reach FFF0: $COPIED"

# I/O window: opened at the stop, it shows the registers at once.
menu "$MAIN" alt+d -- i
wait_window "Vantle - I/O Registers" || fail "Debug > IO Regs Window opened nothing"
IO=$FOUND
# The window is as large as its boxes need at the desktop's font: they sit in a grid of 95 x 56
# equal cells, the Screen box in columns 0-19, rows 0-28, the GB pal box rows 28-40 below it.
geometry() { eval "$(xdotool getwindowgeometry --shell "$IO")"; IOX=$((WIDTH * 9 / 95)) IOY1=$((HEIGHT * 10 / 56)) IOY2=$((HEIGHT * 34 / 56)); }
geometry
wait_for 10 shows "$IO" $IOX $IOY1 " SCY-FF42:12" || fail "the I/O window does not open with the registers: $COPIED"
focus "$MAIN"
xdotool key F7
wait_for 10 cpu_shows "PC:0402" || fail "F7 did not step to 0402: $COPIED"
geometry
wait_for 10 shows "$IO" $IOX $IOY1 " SCY-FF42:12
 SCX-FF43:34" || fail "I/O window Screen box: $COPIED"
case "$COPIED" in *" LYC-FF45:42"*"  WY-FF4A:56"*"  WX-FF4B:78"*) ;; *) fail "I/O window Screen box: $COPIED" ;; esac
wait_for 10 shows "$IO" $IOX $IOY2 " BGP-FF47:E4
OBP0-FF48:D2
OBP1-FF49:1B" || fail "I/O window GB pal box: $COPIED"
"$XTOOL" shot "$IO" "$WORK/io.png"

# VRAM viewer: bank 0 as the cartridge wrote it; a click on tile 19 reports and enlarges it.
menu "$MAIN" alt+d -- v
wait_window "Vantle - VRAM Viewer" || fail "Debug > VRAM Viewer opened nothing"
VRAM=$FOUND
tiles_at() {
    xdotool windowraise "$VRAM"
    "$XTOOL" shot "$VRAM" "$WORK/vram.png" && AT=$("$PNGCMP" --find "$APP_DIR/debugger-tiles.png" "$WORK/vram.png")
}
wait_for 30 tiles_at || fail "the tiles page does not show the cartridge's tiles"
set -- $AT
TX=$1 TY=$2
xdotool mousemove --window "$VRAM" $(($1 + 3 * 8 + 4)) $(($2 + 8 + 4)) click 1
zoomed() { xdotool windowraise "$VRAM"; "$XTOOL" shot "$VRAM" "$WORK/vram.png" && "$PNGCMP" --find "$APP_DIR/debugger-tile19.png" "$WORK/vram.png" >/dev/null; }
wait_for 30 zoomed || fail "the click did not enlarge tile 19"
focus "$VRAM"
sleep 0.2
xdotool key Tab Tab ctrl+a ctrl+c
sleep 0.2
COPIED=$("$XTOOL" clipboard)
[ "$COPIED" = "Bank: 0
Tile: 19(19)
Addr: 0x8130" ] || fail "the tile info after the click: $COPIED"
"$XTOOL" shot "$VRAM" "$WORK/vram-tiles.png"

# The Maps page: the cleared map (tile 0 everywhere); a click gives the cell's details.
xdotool mousemove --window "$VRAM" 65 15 click 1
map_at() {
    xdotool windowraise "$VRAM"
    "$XTOOL" shot "$VRAM" "$WORK/vram.png" && AT=$("$PNGCMP" --find "$APP_DIR/debugger-map.png" "$WORK/vram.png")
}
wait_for 30 map_at || fail "the Maps page does not show the cartridge's map"
set -- $AT
xdotool mousemove --window "$VRAM" $(($1 + 5 * 8 + 3)) $(($2 + 3 * 8 + 3)) click 1
sleep 0.3
# The pages share one grid of 80 x 54 equal cells: the bank 0 tiles sit 4 pixels into
# cell (1, 5), the map 1 pixel into cell (2, 1); the map's info text fills cells 58-78, 32-52.
cw=$(($1 - (TX - 4))) rh=$(((TY - 4 - ($2 - 1)) / 4))
copy "$VRAM" $(($1 + 66 * cw)) $(($2 - 1 + 41 * rh))
[ "$COPIED" = "Pos: 5,3
Addr: 0x9865
Tile: 0 (0)
Flip: --
Pal: 0
Prio: 0" ] || fail "the map cell info after the click: $COPIED"

# The Sprites page (its picture where the map's is, one pixel further in): a click on sprite 0.
xdotool mousemove --window "$VRAM" 120 15 click 1
sleep 0.5
xdotool mousemove --window "$VRAM" $(($1 + 1 + 24)) $(($2 + 26)) click 1
sleep 0.3
copy "$VRAM" $(($1 + 66 * cw)) $(($2 - 1 + 17 * rh))
[ "$COPIED" = "Number: 0
Tile: 19(0)
Pal: 0
Pos: 40,50
Attr: H--" ] || fail "the sprite info after the click: $COPIED"
"$XTOOL" shot "$VRAM" "$WORK/vram-sprites.png"

# The Palettes page: BGP's four shades in palette 0; a click on colour 2 gives its components.
xdotool mousemove --window "$VRAM" 185 15 click 1
bgpal_at() {
    xdotool windowraise "$VRAM"
    "$XTOOL" shot "$VRAM" "$WORK/vram.png" && AT=$("$PNGCMP" --find "$APP_DIR/debugger-bgpal.png" "$WORK/vram.png")
}
wait_for 30 bgpal_at || fail "the Palettes page does not show BGP's shades"
set -- $AT
xdotool mousemove --window "$VRAM" $(($1 + 2 * 28 + 5)) $(($2 + 5)) click 1
sleep 0.3
# The background palettes fill cells 3-26, 6-51 from their corner; the info text 58-78, 10-35.
copy "$VRAM" $(($1 + 65 * cw)) $(($2 + 16 * rh))
[ "$COPIED" = "Type: Bg

Palette: 0
Color: 2

Red: 10
Green: 10
Blue: 10" ] || fail "the colour info after the click: $COPIED"
"$XTOOL" shot "$VRAM" "$WORK/vram-palettes.png"

# Another cartridge: the listing and its labels are the new game's, at once.
wait_for 10 shows "$MAIN" 300 100 "BreakHere:" || fail "the listing lost BreakHere before the next game: $COPIED"
focus "$MAIN"
sleep 0.2
xdotool key ctrl+l
wait_window "Load ROM" || fail "Ctrl+L opened no file chooser"
CHOOSER=$FOUND
for try in 1 2 3; do
    focus "$CHOOSER"
    sleep 0.3
    xdotool key ctrl+l
    sleep 0.3
    xdotool key ctrl+a
    xdotool type --delay 30 "$APP_DIR/demo.gb"
    sleep 0.3
    xdotool key Return
    wait_gone "Load ROM" 20 && break
done
not_found "Load ROM" || fail "the file chooser did not take demo.gb"
new_listing() {
    copy "$MAIN" 300 100
    case "$COPIED" in *BreakHere* | *"No game"* | "") return 1 ;; *[0-9A-F][0-9A-F][0-9A-F][0-9A-F]:*) return 0 ;; esac
    return 1
}
wait_for 30 new_listing || fail "after loading demo.gb the listing still shows the last game's: $COPIED"

# Debug > Profiler: its window opens; Start (the button with the focus) sets it counting.
menu "$MAIN" alt+d -- r
wait_window "Vantle - Profiler" || fail "Debug > Profiler opened nothing"
PROFILER=$FOUND
focus "$PROFILER"
sleep 0.2
xdotool key space
wait_window "Vantle - Profiler (counting)" 10 || fail "Start in the profiler did not start it"
"$XTOOL" shot "$PROFILER" "$WORK/profiler.png"
"$XTOOL" close "$PROFILER"
wait_gone "Vantle - Profiler" || fail "the profiler window did not close"
pass
