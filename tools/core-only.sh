#!/bin/bash
# tools/core-only.sh: builds and tests the machine without the desktop.
#
# Configures with -DVANTLE_DESKTOP=OFF and builds vantle_core, the console host,
# vantle-headless and the non-GUI tests, then runs the tests, all inside a
# private mount namespace in which the SDL, GTK+ and OpenGL development headers
# (and the SDL/GTK+ pkg-config files) are hidden: a core file that includes one
# of them fails the build here. GLib and gdk-pixbuf (PNG output) stay visible.
#
#   tools/core-only.sh [BUILD_DIR]      default build/core
#   JOBS=N                             parallel jobs (default 6)
#
# Needs root or unprivileged user namespaces (unshare -r). Where no mount
# namespace can be made (a chroot, whose root is no mount point), the headers
# stay visible and the check reads the compiler's dependency files instead: no
# object built must have read an SDL, GTK+ or OpenGL header. Exits non-zero
# when the configuration, the build, that check or a test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/core}
jobs=${JOBS:-6}

build_and_test() {
    cmake -S . -B "$build" -DVANTLE_DESKTOP=OFF -DCMAKE_BUILD_TYPE=Release
    cmake --build "$build" -j"$jobs"
    if [ "${1:-}" = scan ]; then
        bad=$(find "$build" -name '*.o.d' -exec grep -l -E '/usr/include/(SDL|SDL2|gtk-2\.0|gtk-unix-print-2\.0|GL)/' {} + || true)
        if [ -n "$bad" ]; then
            echo "core-only: these objects include a desktop header:" >&2
            echo "$bad" >&2
            exit 1
        fi
        echo "core-only: no object of the build read an SDL, GTK+ or OpenGL header"
    fi
    (cd "$build" && ctest -j"$jobs" --output-on-failure -LE known_failing)
}

if [ "${VANTLE_CORE_ONLY_INSIDE:-}" != 1 ]; then
    if [ "$(id -u)" = 0 ]; then ns="unshare -m"; else ns="unshare -rm"; fi
    if $ns true 2>/dev/null; then
        exec $ns env VANTLE_CORE_ONLY_INSIDE=1 "$0" "$build"
    fi
    echo "core-only: no mount namespace here; checking the dependency files instead"
    rm -rf "$build"
    build_and_test scan
    exit 0
fi

# Inside the namespace: cover what the desktop needs and the core must not.
multiarch=$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)
hidden=0
for d in /usr/include/SDL /usr/include/SDL2 /usr/include/gtk-2.0 /usr/include/gtk-unix-print-2.0 \
    /usr/include/GL /usr/lib/"$multiarch"/gtk-2.0; do
    if [ -d "$d" ]; then
        mount -t tmpfs -o ro none "$d"
        hidden=$((hidden + 1))
    fi
done
for pc in /usr/lib/"$multiarch"/pkgconfig/{sdl,sdl12_compat,gtk+-2.0,gtk+-x11-2.0,gtk+-unix-print-2.0}.pc \
    /usr/share/pkgconfig/{sdl,gtk+-2.0}.pc; do
    if [ -f "$pc" ]; then
        mount --bind /dev/null "$pc"
    fi
done
echo "core-only: $hidden header folders hidden (SDL, GTK+, OpenGL)"
if [ -e /usr/include/SDL/SDL.h ] || [ -e /usr/include/gtk-2.0/gtk/gtk.h ]; then
    echo "core-only: the desktop headers are still visible" >&2
    exit 1
fi

build_and_test
