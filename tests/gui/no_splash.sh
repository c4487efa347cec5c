# Without orvane.bin the program says so and ends with status 1.
. "$(dirname "$0")/lib.sh"

rm -f "$APP_DIR/orvane.bin"
for d in "$APP_DIR/../share/vantle" /usr/local/share/vantle /usr/share/vantle; do
    [ -e "$d/orvane.bin" ] && { say "SKIPPED: an installed $d/orvane.bin would be found"; exit $SKIP; }
done
with_settings
start
# Each message box is answered until the program ends.
boxes=0
box_or_end() { ended || dialog_shown; }
while wait_for 60 box_or_end; do
    ended && break
    dismiss "$FOUND"
    boxes=$((boxes + 1))
    [ $boxes -le 5 ] || fail "more than five message boxes"
done
wait_exit 10 || fail "the program did not end without its splash picture"
[ "$EXIT_STATUS" -eq 1 ] || fail "exit status $EXIT_STATUS, not 1"
grep -q "orvane.bin couldn't be opened: No such file or directory." "$APP_DIR/err.txt" || fail "no message about the missing file"
grep -q "Sorry, couldn't open some files. Please, make sure you haven't deleted anything or Vantle may not work." \
    "$APP_DIR/err.txt" || fail "no 'Sorry, couldn't open some files' message"
[ $boxes -ge 1 ] || fail "no message box was shown"
pass
