# The files that install Vantle into the desktop: the manual pages render
# without warnings and list every option of their program's --help; the desktop
# entry and the AppStream metadata pass their validators; the MIME types build
# a database that maps the cartridge names; each icon is a PNG of its size.
#
#   files.sh BUILD_DIR HEADLESS DESKTOP_PROGRAM
set -u
BUILD=$1
HEADLESS=$2
DESKTOP=$3
PKG=$BUILD/packaging
ID=io.github.vantle.Vantle
failed=0
checked=0
fail() { echo "FAIL: $*"; failed=1; }

# The option names of PROGRAM --help: lines indented by two spaces, their first word.
options() { "$1" --help | sed -n 's/^  \([^ ][^ ]*\).*/\1/p'; }

if command -v groff >/dev/null; then
    for page in vantle-headless:"$HEADLESS" vantle:"$DESKTOP"; do
        name=${page%%:*} program=${page#*:}
        file=$PKG/man/$name.6
        [ -s "$file" ] || { fail "$file missing"; continue; }
        warnings=$(groff -man -Tutf8 -ww -z "$file" 2>&1)
        [ -z "$warnings" ] || fail "$name.6: $warnings"
        text=$(groff -man -Tutf8 -P-cbou "$file" 2>/dev/null)
        n=0
        for option in $(options "$program"); do
            n=$((n + 1))
            printf '%s\n' "$text" | grep -q -F -- "$option" || fail "$name.6 does not list $option"
        done
        [ "$n" -ge 3 ] || fail "$program --help lists only $n options"
        echo "$name.6: $n options of --help"
    done
    checked=$((checked + 1))
else
    echo "groff not installed: the manual pages are not rendered"
fi

if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$PKG/$ID.desktop" || fail "desktop-file-validate $ID.desktop"
    grep -q '^MimeType=application/x-gameboy-rom;application/x-gameboy-color-rom;$' "$PKG/$ID.desktop" ||
        fail "$ID.desktop: MIME types"
    echo "$ID.desktop: valid"
    checked=$((checked + 1))
else
    echo "desktop-file-validate not installed (desktop-file-utils)"
fi

if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$PKG/$ID.metainfo.xml" || fail "appstreamcli validate $ID.metainfo.xml"
    checked=$((checked + 1))
else
    echo "appstreamcli not installed (appstream)"
fi

if command -v update-mime-database >/dev/null; then
    data=$(mktemp -d "${TMPDIR:-/tmp}/vantle-mime.XXXXXX")
    mime=$data/mime
    mkdir -p "$mime/packages"
    cp "$(dirname "$0")/../../packaging/vantle-mime.xml" "$mime/packages/vantle.xml"
    XDG_DATA_DIRS=$data update-mime-database "$mime" >"$data/log" 2>&1 || fail "update-mime-database: $(cat "$data/log")"
    [ -s "$data/log" ] && fail "update-mime-database: $(cat "$data/log")"
    for glob in gb:application/x-gameboy-rom sgb:application/x-gameboy-rom gbc:application/x-gameboy-color-rom; do
        grep -q ":${glob#*:}:\*\.${glob%%:*}$" "$mime/globs2" || fail "no *.${glob%%:*} for ${glob#*:}"
    done
    grep -q "application/x-gameboy-color-rom" "$mime/magic" || fail "no header magic for colour cartridges"
    rm -rf "$data"
    echo "vantle-mime.xml: globs and magic"
    checked=$((checked + 1))
fi

# A PNG's width and height are the big-endian words at bytes 16 and 20.
for size in 16 22 24 32 48 64 128 256; do
    icon=$PKG/icons/${size}x$size/apps/$ID.png
    got=$(od -A n -t u1 -j 16 -N 8 "$icon" 2>/dev/null | awk '{print $3 * 256 + $4 "x" $7 * 256 + $8}')
    [ "$got" = "${size}x$size" ] || fail "$icon is $got, not ${size}x$size"
done
grep -q '<svg' "$PKG/icons/scalable/apps/$ID.svg" || fail "no scalable icon"

[ "$failed" = 0 ] || exit 1
[ "$checked" -gt 0 ] || { echo "SKIPPED: no validator installed"; exit 77; }
echo "PASS"
