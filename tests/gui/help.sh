# --help and --version: text on standard output, status 0, no window and no
# box, with or without a display; the runner answers both as well.
. "$(dirname "$0")/lib.sh"

for option in --help --version; do
    for display in "$DISPLAY" ""; do
        ( cd "$APP_DIR" && DISPLAY=$display exec ./vantle "$option" >"$APP_DIR/out.txt" 2>"$APP_DIR/err.txt" )
        status=$?
        [ "$status" = 0 ] || fail "vantle $option (DISPLAY='$display') ended with status $status"
        [ -s "$APP_DIR/err.txt" ] && fail "vantle $option wrote to standard error: $(cat "$APP_DIR/err.txt")"
        case $option in
        --help) grep -q "^Usage: vantle \[OPTION\] \[ROM\]" "$APP_DIR/out.txt" || fail "no usage line: $(cat "$APP_DIR/out.txt")"
                grep -q -- "--version" "$APP_DIR/out.txt" || fail "--help does not name --version" ;;
        --version) grep -q -x "vantle [0-9][0-9.]*" "$APP_DIR/out.txt" || fail "version text: $(cat "$APP_DIR/out.txt")" ;;
        esac
    done
    # Before any cartridge named after it: still only the text.
    ( cd "$APP_DIR" && exec ./vantle "$option" demo.gb >"$APP_DIR/out.txt" 2>&1 ) || fail "vantle $option demo.gb failed"
    not_found "Vantle - " || fail "vantle $option left a window"
    [ -e "$APP_DIR/Vantle.ini" ] && fail "vantle $option wrote Vantle.ini"
    "$HEADLESS" "$option" >"$WORK/headless.txt" 2>&1 || fail "vantle-headless $option failed"
    [ -s "$WORK/headless.txt" ] || fail "vantle-headless $option printed nothing"
done
grep -q -x "vantle-headless [0-9][0-9.]*" "$WORK/headless.txt" || fail "runner version: $(cat "$WORK/headless.txt")"
pass
