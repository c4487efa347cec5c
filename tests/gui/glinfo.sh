# "-glinfo" prints the four OpenGL lines and exits, wherever it stands on the
# command line, without opening a window; a longer word is a cartridge path.
. "$(dirname "$0")/lib.sh"

check_report() {
    for key in "GL_RENDERER   = " "GL_VERSION    = " "GL_VENDOR     = " "GL_EXTENSIONS = "; do
        grep -q "^$key" "$APP_DIR/out.txt" || fail "no line '$key' in the report ($*)"
    done
    [ "$(wc -l <"$APP_DIR/out.txt")" -eq 4 ] || fail "the report is not four lines ($*)"
}

for args in "-glinfo" "demo.gb -glinfo"; do
    # shellcheck disable=SC2086
    start $args
    wait_exit || fail "still running after -glinfo ($args)"
    [ "$EXIT_STATUS" -eq 0 ] || fail "exit status $EXIT_STATUS ($args)"
    check_report "$args"
    [ ! -e "$APP_DIR/Vantle.ini" ] || fail "-glinfo wrote the settings file ($args)"
done

# Only the exact word counts: "-glinfox" is a cartridge name.
with_settings
start -glinfox
wait_dialog || fail "-glinfox did not report an unreadable cartridge"
has_text() { grep -q -- "$1" "$APP_DIR/err.txt"; }
# One box, with the reason.
wait_for 30 has_text "Couldn't load data from -glinfox: No such file or directory." || fail "no message for -glinfox"
dismiss "$FOUND"
wait_for 10 no_dialog || fail "a second box after the unreadable cartridge"
running || fail "the program ended after an unreadable cartridge"
grep -q "^GL_RENDERER" "$APP_DIR/out.txt" && fail "-glinfox printed the GL report"
pass
