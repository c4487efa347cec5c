#!/bin/bash
# tools/package-check.sh [BUILD_DIR]: builds the Debian package and checks it on a
# clean Debian 12.
#
# In BUILD_DIR (default build/release; configured when it is not): builds the
# package (cmake --build --target package) and compares its file list with what
# cmake --install puts into a DESTDIR. Then makes a minimal Debian 12 root with
# debootstrap (kept in BUILD_DIR/package-check/base for the next run; each run
# works on a copy), installs the package there with apt-get, and in it runs
# vantle-headless --version, a blargg test ROM with the installed runner to
# "Passed" (left out when ../shared/testroms is absent), vantle --help,
# man -w, desktop-file-validate and appstreamcli validate; then removes the
# package and checks that none of its files is left.
#
# Needs root (debootstrap, chroot, mount). Without root or debootstrap it says
# so and exits 0 (skipped). Exits non-zero when a check fails.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
work=$build/package-check
jobs=${JOBS:-4}
start=$(date +%s)

say() { echo "package-check: $*"; }
skip() { say "skipped: $*"; exit 0; }
failures=0
fail() { say "FAILED: $*"; failures=$((failures + 1)); }
die() { say "FAILED: $*"; exit 1; }

[ "$(id -u)" = 0 ] || skip "not root (debootstrap, chroot and mount need root)"
for tool in debootstrap chroot mount dpkg-deb dpkg-shlibdeps file; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done

# ---- the package, and the same files installed by cmake ----------------------
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null || die "cmake could not configure $build"
fi
rm -f "$build"/vantle_*.deb
cmake --build "$build" -j"$jobs" --target package >"$build/package.log" 2>&1 ||
    { tail -n 30 "$build/package.log"; die "the package did not build (see $build/package.log)"; }
deb=$(ls "$build"/vantle_*_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || die "no vantle_*.deb in $build"
say "built $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"

mkdir -p "$work"
rm -rf "$work/destdir"
DESTDIR=$(realpath "$work")/destdir cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
    die "cmake --install failed (see $work/install.log)"
(cd "$work/destdir" && find . -mindepth 1 ! -type d | sed 's|^\.||' | LC_ALL=C sort) >"$work/installed.list"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|' | LC_ALL=C sort >"$work/package.list"
if diff -u "$work/installed.list" "$work/package.list" >"$work/lists.diff"; then
    say "the package holds the $(wc -l <"$work/package.list") files cmake --install puts in place"
else
    cat "$work/lists.diff"
    fail "the package's files differ from cmake --install's (- installed, + packaged)"
fi
for program in /usr/bin/vantle /usr/bin/vantle-nocam /usr/bin/vantle-headless /usr/share/vantle/orvane.bin \
    /usr/share/applications/io.github.vantle.Vantle.desktop /usr/share/man/man6/vantle.6; do
    grep -q -x "$program" "$work/package.list" || fail "the package has no $program"
done

# ---- a clean Debian 12 root ------------------------------------------------------
root=$work/root
base=$work/base
unmount_root() {
    for m in dev/pts dev proc; do
        mountpoint -q "$root/$m" 2>/dev/null && umount -l "$root/$m"
    done
}
trap unmount_root EXIT
unmount_root
if [ ! -x "$base/bin/bash" ]; then
    mirror=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null)
    [ -n "$mirror" ] || mirror=$(awk '/^deb /{print $2; exit}' /etc/apt/sources.list 2>/dev/null)
    [ -n "$mirror" ] || mirror=http://deb.debian.org/debian
    rm -rf "$base"
    say "debootstrap bookworm from $mirror"
    debootstrap --variant=minbase bookworm "$base" "$mirror" >"$work/debootstrap.log" 2>&1 ||
        { rm -rf "$base"; tail -n 20 "$work/debootstrap.log"; die "debootstrap failed (see $work/debootstrap.log)"; }
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        cp /etc/apt/sources.list.d/debian.sources "$base/etc/apt/sources.list.d/" && rm -f "$base/etc/apt/sources.list"
    fi
fi
rm -rf "$root"
cp -a "$base" "$root" || die "cannot copy the base root"
mount -t proc proc "$root/proc" || die "cannot mount /proc in the root"
mount --bind /dev "$root/dev" || die "cannot bind /dev in the root"
mountpoint -q /dev/pts && mount --bind /dev/pts "$root/dev/pts"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null
cp "$deb" "$root/tmp/"
pkg=/tmp/$(basename "$deb")
rom=../shared/testroms/blargg/cpu_instrs/individual/01-special.gb
if [ -f "$rom" ]; then
    cp "$rom" "$root/tmp/special.gb"
fi

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive bash -c "$1"; }

say "installing $(basename "$deb") and the checking tools in the root"
tools="man-db desktop-file-utils appstream"
installed=0
for try in 1 2 3; do
    if in_root "apt-get update -qq && apt-get install -y -qq --no-install-recommends $tools >/dev/null &&
        apt-get install -y -qq --no-install-recommends $pkg" >"$work/apt.log" 2>&1; then
        installed=1
        break
    fi
    sleep 5
done
[ "$installed" = 1 ] || { tail -n 30 "$work/apt.log"; die "apt-get could not install the package (see $work/apt.log)"; }

check() {
    _c_what=$1
    shift
    if out=$(in_root "$*" 2>&1); then
        say "ok: $_c_what${out:+: $(printf '%s' "$out" | head -n 1)}"
    else
        printf '%s\n' "$out" | tail -n 20
        fail "$_c_what"
    fi
}
check "vantle-headless --version" 'vantle-headless --version'
if [ -f "$root/tmp/special.gb" ]; then
    check "blargg 01-special with the installed runner" \
        'vantle-headless --quiet --serial - --until Passed /tmp/special.gb | grep -a -o Passed'
else
    say "skipped the blargg test: $rom is absent"
fi
check "vantle --help" 'vantle --help | grep "^Usage: vantle"'
check "vantle-nocam --version" 'vantle-nocam --version'
check "man -w vantle" 'man -w vantle && man -w vantle-headless && man -w vantle-nocam'
check "the manual page shows" 'MANWIDTH=80 man vantle-headless 2>&1 | grep -q -- "--until" && echo vantle-headless.6 lists --until'
check "desktop-file-validate" 'desktop-file-validate /usr/share/applications/io.github.vantle.Vantle.desktop && echo valid'
check "appstreamcli validate" 'appstreamcli validate --no-net /usr/share/metainfo/io.github.vantle.Vantle.metainfo.xml | tail -n 1'

# ---- removal -------------------------------------------------------------------
if in_root 'apt-get remove -y -qq vantle' >"$work/remove.log" 2>&1; then
    left=0
    while read -r f; do
        if [ -e "$root$f" ] || [ -L "$root$f" ]; then
            say "left behind: $f"
            left=$((left + 1))
        fi
    done <"$work/package.list"
    [ -e "$root/usr/share/vantle" ] && { say "left behind: /usr/share/vantle/"; left=$((left + 1)); }
    status=$(in_root "dpkg-query -W -f='\${db:Status-Abbrev}' vantle 2>/dev/null")
    case $status in
    "" | un*) ;;
    *) say "dpkg still knows vantle: '$status'"; left=$((left + 1)) ;;
    esac
    [ "$left" = 0 ] && say "ok: apt-get remove left none of the package's files" || fail "files left after apt-get remove"
else
    tail -n 20 "$work/remove.log"
    fail "apt-get remove vantle"
fi

unmount_root
rm -rf "$root"
trap - EXIT
if [ "$failures" -gt 0 ]; then
    say "$failures checks failed after $(($(date +%s) - start)) s"
    exit 1
fi
say "every check passed in $(($(date +%s) - start)) s"
