# Debug > Stop On...: the VRAM tick stops the game at its write in mode 3 once the machine
# is reset, the listing pane names the instruction as the runner does, and the CPU pane
# shows the machine paused right after it.
. "$(dirname "$0")/lib.sh"

"$BUILD/vantle-mkdevices" "$APP_DIR" || fail "cannot write the cartridges"
want=$("$HEADLESS" --quiet --strict=vram-mode3 --frames 5 "$APP_DIR/misuse.gb" 2>&1 | sed -n 's/^vantle-headless: misuse: //p')
case "$want" in "vram-mode3 at PC 00:"*) ;; *) fail "the runner gives no sentence: $want" ;; esac
pc=$(printf '%s' "$want" | sed -n 's/^vram-mode3 at PC 00:\([0-9A-F]*\),.*/\1/p')
printf '[General]\r\nscreen_size=1\r\n' >"$APP_DIR/Vantle.ini"
start misuse.gb
wait_window "Vantle - Screen" || fail "no screen window"
wait_window "Vantle - Debugger" || fail "no main window"
MAIN=$FOUND
found "Vantle - Orvane" && "$XTOOL" close "$FOUND"

copy() {
    xdotool windowraise "$1"
    focus "$1"
    xdotool mousemove --window "$1" "$2" "$3" click 1
    sleep 0.2
    xdotool key ctrl+a ctrl+c
    sleep 0.2
    COPIED=$("$XTOOL" clipboard)
}
shows() {
    copy "$1" "$2" "$3"
    case "$COPIED" in *"$4"*) return 0 ;; esac
    return 1
}

# The first item of Stop On... is the VRAM check; the reset runs the write again.
menu "$MAIN" alt+d o -- Return
menu "$MAIN" alt+f -- r
wait_for 30 shows "$MAIN" 300 100 "Stopped: $want" || fail "the listing does not show the stop: $COPIED"
shows "$MAIN" 300 100 "$pc:" || fail "the listing does not show the instruction at $pc: $COPIED"
next=$(printf '%04X' $((0x$pc + 3)))
shows "$MAIN" 40 90 "PC:$next" || fail "the CPU pane does not show the machine after the write: $COPIED"
"$XTOOL" shot "$MAIN" "$WORK/stopped.png"
pass
