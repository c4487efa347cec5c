# Options > Serial Port > Link Cable > Listen... waits for another Vantle on a port; the runner
# connecting there is linked (both games restart), runs its frames linked and says goodbye, and
# the program says that the other side has stopped.
. "$(dirname "$0")/lib.sh"

port=$((20000 + $$ % 20000))
start_demo
wait_window "Vantle - Debugger" 30 || fail "no main window"
MAIN=$FOUND
menu "$MAIN" alt+o e l -- l
wait_window "Link Cable" 30 || fail "Listen... opened no dialog"
focus "$FOUND"
xdotool key ctrl+a
xdotool type "$port"
xdotool key Return
wait_gone "Link Cable" 30 || fail "the port dialog stays"
"$HEADLESS" --quiet --frames 120 --link-timeout 30 --link-connect "127.0.0.1:$port" "$APP_DIR/demo.gb" \
    >"$WORK/link.txt" 2>&1 || fail "the runner did not link: $(cat "$WORK/link.txt")"
grep -q "^link: connected" "$WORK/link.txt" || fail "the runner did not connect: $(cat "$WORK/link.txt")"
grep -q "^link: player 2 frames 120" "$WORK/link.txt" || fail "the linked run did not end: $(cat "$WORK/link.txt")"
# The game goes on: the word comes on the screen line and standard error, not in a box.
told() { grep -q "^Link cable: " "$APP_DIR/err.txt"; }
wait_for 60 told || fail "no word that the other side stopped"
no_dialog || fail "a box for the lost partner"
key_until "$MAIN" ctrl+q 60 ended || fail "Ctrl+Q did not end the program"
wait_exit || fail "Ctrl+Q did not end the program"
pass
