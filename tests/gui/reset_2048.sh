# 2048 keeps running after a reset, from the screen window (Ctrl+R) and from
# the main window's menu (File > Reset): each time its title comes back and
# Start leaves it, as after power-on. (Reset sets every register power-on
# sets, the interrupt enable included.)
. "$(dirname "$0")/lib.sh"

rom=${VANTLE_TESTROMS:-$SOURCE/../shared/testroms}/homebrew/2048gb/2048.gb
[ -f "$rom" ] || { say "SKIPPED: $rom not found (the shared test ROM folder is absent)"; exit $SKIP; }
cp "$rom" "$APP_DIR/2048.gb"
with_settings
start 2048.gb
wait_window "Vantle - Screen" || fail "no screen window"
SCREEN=$FOUND
wait_window "Vantle - Debugger" || fail "no main window"
MAIN=$FOUND

# The title: the same picture twice in a row, a second apart.
steady() { [ -n "$last" ] && same "$last" "$SHOT"; }
title_steady() { steady && return 0; last=$SHOT; sleep 1; return 1; }
last=
shoot_until 60 title_steady || fail "the title screen never stood still"
title=$SHOT
left_title() { differ "$title" "$SHOT"; }
hold_until "$SCREEN" Return 0.3 left_title || fail "Start did not leave the title screen"
say "Start leaves the title after power-on"

back_to_title() { same "$title" "$SHOT"; }
for way in ctrl+r menu; do
    if [ "$way" = ctrl+r ]; then
        chord "$SCREEN" ctrl r
    else
        menu "$MAIN" alt+f -- r
    fi
    shoot_until 60 back_to_title || fail "after the reset ($way) the title did not come back"
    hold_until "$SCREEN" Return 0.3 left_title || fail "after the reset ($way) Start does nothing: the game stands still"
    say "Start leaves the title after the reset ($way)"
done
pass
