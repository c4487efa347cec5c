# The splash greets a start without a cartridge and closes itself after about two
# seconds; a start with a cartridge shows none.
. "$(dirname "$0")/lib.sh"

with_settings
start
wait_window "Vantle - Orvane" 60 || fail "no splash without a cartridge"
wait_gone "Vantle - Orvane" 20 || fail "the splash stays"
running || fail "the program ended with the splash"
stop_app

start demo.gb
wait_window "Vantle - Screen" || fail "the screen window did not appear"
SCREEN=$FOUND
wait_window "Vantle - Debugger" || fail "no main window"
# The splash, when there is one, opens before the first frame is counted.
titled_fps() { rate_in "$SCREEN" 1 1000; }
wait_for 60 titled_fps || fail "the game does not run: '$("$XTOOL" title "$SCREEN")'"
not_found "Vantle - Orvane" || fail "a splash opened over the game given on the command line"
pass
