# `vantle --keys` prints the program's key table (the one Help > Keys shows), and the
# README's key table is that text, row for row.
. "$(dirname "$0")/lib.sh"

( cd "$APP_DIR" && DISPLAY= exec ./vantle --keys >"$WORK/keys.txt" 2>"$APP_DIR/err.txt" ) || fail "vantle --keys failed"
[ -s "$APP_DIR/err.txt" ] && fail "vantle --keys wrote to standard error: $(cat "$APP_DIR/err.txt")"
rows=$(grep -c '^| ' "$WORK/keys.txt")
[ "$rows" -ge 20 ] || fail "only $rows rows: $(cat "$WORK/keys.txt")"
for key in "Ctrl+L" "Ctrl+E" "F7" "F12" "Ctrl+F" "Esc"; do
    grep -q "| $key |" "$WORK/keys.txt" || fail "--keys does not list $key"
done
# Every accelerator of the menus (gui.cpp) is in the table ("<control>1" ... as one row).
for accel in $(grep -o '"<control>[A-Z]"\|"F[0-9][0-9]*"' "$SOURCE/desktop/gui.cpp" | tr -d '"' | sort -u); do
    key=$(say "$accel" | sed 's/<control>/Ctrl+/')
    grep -q "| $key |" "$WORK/keys.txt" || fail "the menu shortcut $key is not in the key table"
done
grep -q '"<control>1"' "$SOURCE/desktop/gui.cpp" && ! grep -q "| Ctrl+1 ... Ctrl+9 |" "$WORK/keys.txt" &&
    fail "the slot shortcuts are not in the key table"
# The README's table: the rows after the line "<!-- keys: vantle --keys -->".
sed -n '/^<!-- keys: vantle --keys -->$/,/^$/p' "$SOURCE/README.md" | grep '^|' >"$WORK/readme-keys.txt"
[ -s "$WORK/readme-keys.txt" ] || fail "README.md has no key table"
diff "$WORK/keys.txt" "$WORK/readme-keys.txt" >"$WORK/keys.diff" || fail "README.md's key table differs from vantle --keys: $(cat "$WORK/keys.diff")"
pass
