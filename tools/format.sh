#!/bin/bash
# tools/format.sh: lays out the repository's C++ sources as .clang-format says.
#
#   tools/format.sh           formats every tracked *.cpp and *.h in place
#   tools/format.sh --check   changes nothing; names the files whose layout
#                             differs and exits 1 when there are any
#
# Only files git tracks are touched, so build folders never are. The layout is
# made for clang-format 14 (Debian 12's, the one CI runs); other versions lay
# some constructs out differently, and the script warns when it finds one.
#
#   CLANG_FORMAT=path   the clang-format to run (default: clang-format)
#
# Exit status: 0 done (or nothing to change), 1 files would change (--check),
# 2 wrong usage or clang-format could not run.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2

usage() { echo "Usage: tools/format.sh [--check]" >&2; exit 2; }

check=0
case $# in
0) ;;
1)
    case $1 in
    --check) check=1 ;;
    -h | --help) sed -n '2,/^set /{/^set /d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    *) usage ;;
    esac
    ;;
*) usage ;;
esac

export CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
if ! command -v "$CLANG_FORMAT" >/dev/null 2>&1; then
    echo "format.sh: $CLANG_FORMAT not found; install clang-format 14 or set CLANG_FORMAT" >&2
    exit 2
fi
if [ ! -f .clang-format ]; then
    echo "format.sh: no .clang-format at the top of the repository ($(pwd))" >&2
    exit 2
fi
version=$("$CLANG_FORMAT" --version 2>/dev/null)
major=$(sed -n 's/.*clang-format version \([0-9][0-9]*\).*/\1/p' <<<"$version")
if [ "$major" != 14 ]; then
    echo "format.sh: warning: ${version:-$CLANG_FORMAT: unknown version}; the layout is made for clang-format 14" >&2
fi

mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
if [ ${#files[@]} -eq 0 ]; then
    echo "format.sh: git lists no C++ sources here" >&2
    exit 2
fi
if ! err=$("$CLANG_FORMAT" --style=file --dump-config "${files[0]}" 2>&1 >/dev/null); then
    printf 'format.sh: %s cannot use .clang-format:\n%s\n' "$CLANG_FORMAT" "$err" >&2
    exit 2
fi

if [ $check -eq 0 ]; then
    if ! printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P 4 "$CLANG_FORMAT" -i --style=file; then
        echo "format.sh: clang-format failed; files may be partly formatted (git diff shows what changed)" >&2
        exit 2
    fi
    exit 0
fi

# One file: its name on stdout when its layout differs; any other failure of
# clang-format (a bad .clang-format, an unreadable file) goes to stderr.
# shellcheck disable=SC2317  # xargs runs it
check_one() {
    local out
    if out=$("$CLANG_FORMAT" --dry-run -Werror --style=file "$1" 2>&1); then
        return 0
    fi
    if grep -q -- '-Wclang-format-violations' <<<"$out"; then
        printf '%s\n' "$1"
        return 0
    fi
    printf 'format.sh: clang-format failed on %s:\n%s\n' "$1" "$out" >&2
    return 1
}
export -f check_one

# shellcheck disable=SC2016  # $1 is the inner shell's
differ=$(printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P 4 bash -c 'check_one "$1"' check_one)
status=$?
if [ $status -ne 0 ]; then
    exit 2
fi
mapfile -t names < <(sort <<<"$differ" | sed '/^$/d')
if [ ${#names[@]} -ne 0 ]; then
    echo "format.sh: ${#names[@]} of ${#files[@]} files are not laid out as .clang-format says" \
        "(tools/format.sh formats them):" >&2
    printf '  %s\n' "${names[@]}" >&2
    exit 1
fi
echo "format.sh: all ${#files[@]} C++ files are laid out as .clang-format says"
exit 0
