# The installed desktop program writes nothing under its installation prefix:
# installed with cmake --install into a fresh prefix and started by a user with
# a fresh home on a cartridge of theirs, it takes a screenshot (F12), saves a
# state (F2) and quits (Ctrl+Q); the prefix is then unchanged, byte for byte,
# and the screenshot is in the pictures folder, the settings in
# ~/.config/vantle/, the state and the battery RAM beside the cartridge.
# Run as root, it runs twice: as an ordinary user (nobody, through setpriv) and
# as root itself, who could write into the prefix and must not.
#
# Arguments: those of lib.sh, then the cmake program.
CMAKE=$7
. "$(dirname "$0")/lib.sh"

name=$(basename "$PROGRAM")
PREFIX=$WORK/prefix
"$CMAKE" --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" 2>&1 || fail "cmake --install: $(tail -n 5 "$WORK/install.log")"
[ -x "$PREFIX/bin/$name" ] || fail "$name not installed in $PREFIX/bin"
[ -s "$PREFIX/share/vantle/demo.gb" ] || fail "demo.gb not installed"
chmod 755 "$WORK"

# Every file, folder and link under the prefix, with its type, mode, size, time and content.
snapshot() {
    (cd "$PREFIX" && find . -printf '%p %y %m %s %T@ %l\n' | LC_ALL=C sort &&
        find . -type f -exec md5sum {} + | LC_ALL=C sort -k 2)
}
snapshot >"$WORK/prefix.before"

users=current
if [ "$(id -u)" = 0 ]; then
    if command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
        users="nobody root"
    else
        note "no setpriv or no user nobody: the ordinary user's run is left out"
        users=root
    fi
fi

# The screenshot lands in the pictures folder, not in APP_DIR/screenshots/.
shot_written() {
    _sw_n=$SHOTS
    while complete "$PICTURES/Vantle/screenshot$_sw_n.png"; do
        _sw_n=$((_sw_n + 1))
    done
    [ "$_sw_n" -gt "$SHOTS" ] || return 1
    SHOTS=$_sw_n
    SHOT=$PICTURES/Vantle/screenshot$((_sw_n - 1)).png
}

for user in $users; do
    say "--- as $user"
    HOME=$WORK/home-$user
    XDG_CONFIG_HOME=$HOME/.config
    XDG_DATA_HOME=$HOME/.local/share
    PICTURES=$HOME/Pictures
    APP_DIR=$HOME/games
    mkdir -p "$XDG_CONFIG_HOME" "$PICTURES" "$APP_DIR"
    printf 'XDG_PICTURES_DIR="$HOME/Pictures"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"
    cp "$PREFIX/share/vantle/demo.gb" "$APP_DIR/"
    run_as=
    if [ "$user" = nobody ]; then
        chown -R nobody "$HOME"
        run_as="setpriv --reuid=$(id -u nobody) --regid=$(id -g nobody) --clear-groups --"
    fi
    start() {
        START_ARGS=$*
        # shellcheck disable=SC2086
        ( cd "$APP_DIR" && exec $run_as "$PREFIX/bin/$name" "$@" >"$APP_DIR/out.txt" 2>"$APP_DIR/err.txt" ) &
        APP_PID=$!
        echo "$APP_PID" >"$WORK/app.pid"
    }
    SHOTS=0
    start demo.gb
    wait_window "Vantle - Screen" || fail "the screen window did not appear"
    SCREEN=$FOUND
    no_dialog || fail "a message box at the first start"
    settle
    focus "$SCREEN"
    xdotool key F2
    wait_file "$APP_DIR/demo.st1" || fail "F2 wrote no demo.st1 beside the cartridge"
    wait_window "Vantle - Debugger" || fail "no main window"
    key_until "$FOUND" ctrl+q 60 ended || fail "Ctrl+Q did not end the program"
    wait_exit || fail "Ctrl+Q did not end the program"
    [ "$EXIT_STATUS" -eq 0 ] || fail "exit status $EXIT_STATUS"

    snapshot >"$WORK/prefix.after"
    diff "$WORK/prefix.before" "$WORK/prefix.after" >"$WORK/prefix.diff" ||
        fail "run as $user, the program changed its prefix: $(head -n 20 "$WORK/prefix.diff")"
    [ -s "$XDG_CONFIG_HOME/vantle/Vantle.ini" ] || fail "no Vantle.ini in ~/.config/vantle/"
    [ -s "$APP_DIR/demo.sav" ] || fail "no demo.sav beside the cartridge"
    [ -s "$PICTURES/Vantle/screenshot0.png" ] || fail "no screenshot in the pictures folder"
    [ ! -e "$APP_DIR/screenshots" ] && [ ! -e "$XDG_DATA_HOME/vantle/screenshots" ] ||
        fail "a screenshots folder beside the cartridge or in the data folder"
    if [ "$user" = nobody ]; then
        owner=$(stat -c %U "$PICTURES/Vantle/screenshot0.png")
        [ "$owner" = nobody ] || fail "the screenshot belongs to $owner"
    fi
    say "as $user: prefix unchanged; $SHOTS screenshots in ~/Pictures/Vantle/, Vantle.ini in ~/.config/vantle/"
done
pass
