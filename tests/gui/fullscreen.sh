# Ctrl+F in the screen window: full screen over the whole display, the picture at the
# largest whole scale that fits (7 on 1280x1024), in the middle, black around, sharp
# pixels; Esc and Ctrl+F leave it, and afterwards no grab holds the pointer or the
# keyboard (the GTK windows and other programs take clicks again). A window dragged to
# 500x400 shows the picture x2 in its middle, black around.
. "$(dirname "$0")/lib.sh"

printf '[General]\r\nscreen_size=1\r\n' >"$APP_DIR/Vantle.ini"
start demo.gb
wait_window "Vantle - Screen" || fail "the screen window did not appear"
SCREEN=$FOUND
settle
ungrabbed() { ! "$XTOOL" grabbed >/dev/null; }
ungrabbed || fail "a grab is held before full screen: $("$XTOOL" grabbed)"
sized() { [ "$("$XTOOL" size "$SCREEN")" = "$1" ]; }

# The 160x144 picture x7 = 1120x1008 at 80,8, the rest black.
full_picture() {
    "$XTOOL" shot "$SCREEN" "$WORK/full.png" 2>/dev/null || return 1
    "$PNGCMP" --crop 80 8 1120 1008 "$WORK/full.png" "$WORK/middle.png" >/dev/null || return 1
    "$PNGCMP" --scaled 7 "$SHOT" "$WORK/middle.png" >"$WORK/scaled.txt" || return 1
    for at in "0 0" "79 500" "1200 500" "640 4" "640 1020"; do
        set -- $at
        [ "$("$PNGCMP" --pixel "$1" "$2" "$WORK/full.png")" = 000000 ] || return 1
    done
}

for leave in Escape ctrl+f; do
    for try in 1 2 3; do
        chord "$SCREEN" ctrl f
        wait_for 20 sized 1280x1024 && break
    done
    sized 1280x1024 || fail "Ctrl+F did not fill the display: $("$XTOOL" size "$SCREEN")"
    wait_for 30 full_picture || fail "full screen does not show the picture x7 in the middle: $(cat "$WORK/scaled.txt")"
    for try in 1 2 3; do
        focus "$SCREEN"
        xdotool key "$leave"
        wait_for 20 sized 160x144 && break
    done
    sized 160x144 || fail "$leave did not leave full screen: $("$XTOOL" size "$SCREEN")"
    wait_for 10 ungrabbed || fail "after $leave a grab is still held: $("$XTOOL" grabbed)"
    wait_for 30 window_shows "$SHOT" "$SCREEN" || fail "after $leave the window does not show the picture"
done
xdotool windowsize "$SCREEN" 500 400
wait_for 20 sized 500x400 || fail "the window cannot be made 500x400: $("$XTOOL" size "$SCREEN")"
# x2 = 320x288 at 90,56.
framed() {
    "$XTOOL" shot "$SCREEN" "$WORK/sized.png" 2>/dev/null || return 1
    for at in "0 0" "89 200" "410 200" "250 55" "250 344"; do
        set -- $at
        [ "$("$PNGCMP" --pixel "$1" "$2" "$WORK/sized.png")" = 000000 ] || return 1
    done
    [ "$("$PNGCMP" --pixel 92 58 "$WORK/sized.png")" = "$("$PNGCMP" --pixel 1 1 "$SHOT")" ] &&
        [ "$("$PNGCMP" --pixel 250 200 "$WORK/sized.png")" != 000000 ]
}
wait_for 20 framed || fail "at 500x400 the picture is not x2 in the middle"
running || fail "the program ended"
pass
