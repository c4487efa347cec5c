# A long loader report (long paths wrap over many lines) scrolls inside the
# console, whose size stays 350x320: the view follows the last line, and
# Ctrl+Home takes it back to the first.
. "$(dirname "$0")/lib.sh"

deep="$APP_DIR/a-rather-long-folder-name-for-the-games-of-the-handheld/and-another-long-folder-inside-it"
deep="$deep/yet-another-folder-to-make-the-path-long/and-one-more-so-that-it-wraps-again"
mkdir -p "$deep"
cp "$APP_DIR/demo.gb" "$deep/demo.gb"
mkdir "$deep/demo.sav"   # a folder where the save would go: a long message with its path
with_settings
export SDL_AUDIODRIVER=dsp  # and the no-sound line
start "$deep/demo.gb"
wait_window "Vantle - Screen" || fail "no screen window"
wait_window "Vantle - Console" || fail "no console window"
console=$FOUND
said() { grep -q "^No sound: " "$APP_DIR/err.txt"; }
wait_for 30 said || fail "no sound line"
sized() { [ "$("$XTOOL" size "$console")" = 350x320 ]; }
wait_for 10 sized || fail "the console is $("$XTOOL" size "$console"), not 350x320"
xdotool windowraise "$console"
inked() { ink=$("$XTOOL" ink "$console") && [ "$ink" -gt 2000 ]; }
wait_for 30 inked || fail "the console shows too little text (${ink:-no} dark pixels)"
"$XTOOL" shot "$console" "$WORK/end.png" || fail "cannot capture the console"
to_top() {
    focus "$console"
    xdotool key ctrl+Home
    sleep 0.2
    "$XTOOL" shot "$console" "$WORK/top.png" && differ "$WORK/end.png" "$WORK/top.png"
}
wait_for 30 to_top || fail "Ctrl+Home does not move the view: it was not following the end, or cannot scroll"
pass
