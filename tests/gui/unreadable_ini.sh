# A settings file that cannot be read (2 MiB, over the limit; then a pipe) is
# kept as it is: the box and standard error say so at the start, and Quit
# leaves it byte for byte (the pipe a pipe), saying why it was not written.
. "$(dirname "$0")/lib.sh"

ini=$APP_DIR/Vantle.ini
{
    printf '%s\r\n' "[General]" "screen_size=3" ""
    head -c 2097152 /dev/zero | tr '\0' 'x'
} >"$ini"
cp "$ini" "$WORK/expected.ini"

said() { grep -q -F -- "$1" "$APP_DIR/err.txt"; }
# run_and_quit REASON: starts the program, checks the box and quits with Ctrl+Q.
run_and_quit() {
    start
    wait_dialog || fail "no box for the unreadable settings file ($1)"
    box=$FOUND
    wait_for 30 said "Vantle.ini couldn't be opened: $1. The default settings are used, and the settings file will not be overwritten." ||
        fail "standard error does not say the file is kept ($1)"
    dismiss "$box"
    wait_window "Vantle - Debugger" || fail "no main window"
    key_until "$FOUND" ctrl+q 60 ended || fail "Ctrl+Q did not end the program"
    wait_exit || fail "Ctrl+Q did not end the program"
    [ "$EXIT_STATUS" -eq 0 ] || fail "exit status $EXIT_STATUS"
    said "could not be read, so it is not overwritten" || fail "nothing said at the end about the kept file ($1)"
}

run_and_quit "it is larger than 1 MiB"
cmp "$ini" "$WORK/expected.ini" || fail "the 2 MiB settings file was changed"
ls "$APP_DIR" | grep -q '^Vantle\.ini\.tmp' && fail "a temporary file was left beside the settings file"

rm -f "$ini"
mkfifo "$ini" || { say "SKIPPED: no pipes here"; exit $SKIP; }
run_and_quit "it is not a regular file"
[ -p "$ini" ] || fail "the pipe was replaced"
pass
