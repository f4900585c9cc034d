#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs the Windows programs as users get them, from the unpacked zip
# (build/mingw/d88unpack-<version>-win64.zip, made by scripts/mingw.sh),
# under wine: the tests in tests/windows_run_test.cpp run d88unpack.exe,
# d88ls.exe, d88put.exe and d88get.exe in a fresh folder on the sample and on built
# images and compare status, both streams and the folder tree; then every
# .exe but d88unpack.exe must show the version with --version. Builds the zip
# (preset mingw) and the test program (preset dev) when they are out of date.
#
# Wine keeps its own folder in build/wine-prefix, made on the first run (some
# seconds), so nothing depends on $HOME/.wine.
#
# Environment: WINE, the wine loader (default /usr/lib/wine/wine64 from
# Debian's wine64 package, then wine64 or wine in /usr/bin).
#
# Needs: wine64, locales (localedef), cmake, g++, groff, libgtest-dev and
# g++-mingw-w64-x86-64.

set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
started=$(date +%s)

loader=${WINE:-}
if [ -z "$loader" ]; then
    for candidate in /usr/lib/wine/wine64 /usr/bin/wine64 /usr/bin/wine; do
        if [ -x "$candidate" ]; then loader=$candidate; break; fi
    done
fi
if [ -z "$loader" ] || [ ! -x "$loader" ]; then
    echo "wine.sh: no wine loader found; install Debian's wine64 (apt-get install wine64) or set WINE" >&2
    exit 1
fi

bash scripts/mingw.sh >/dev/null
cmake --preset dev >/dev/null
cmake --build --preset dev --target windows_run_test >/dev/null

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/mingw/CMakeCache.txt)
folder=d88unpack-$version-win64
rm -rf build/wine-zip
mkdir build/wine-zip
(cd build/wine-zip && cmake -E tar xf "$root/build/mingw/$folder.zip")
programs=$root/build/wine-zip/$folder

# A Japanese Windows (code page 932) is run with the locale ja_JP.UTF-8,
# made here into build/ with localedef (from Debian's locales), so that it
# needs no locale installed on the machine; the prefix build/wine-prefix-932
# is its own.
D88_WINE_LOCPATH="$root/build/wine-locale"
if [ ! -d "$D88_WINE_LOCPATH/ja_JP.UTF-8" ]; then
    mkdir -p "$D88_WINE_LOCPATH"
    localedef -i ja_JP -f UTF-8 "$D88_WINE_LOCPATH/ja_JP.UTF-8" ||
        { echo "wine.sh: localedef could not make ja_JP.UTF-8 (install Debian's locales)" >&2; exit 1; }
fi
export D88_WINE_LOCPATH

# A Windows program the tests use to hold an image open without sharing it.
mkdir -p build/wine-helpers
x86_64-w64-mingw32-g++ -O2 -static -o build/wine-helpers/hold_file.exe tests/windows_hold_file.cpp
D88_HOLD_EXE="$root/build/wine-helpers/hold_file.exe"
export D88_HOLD_EXE

WINE=$loader
WINEPREFIX="$root/build/wine-prefix"
WINEDEBUG=-all
D88UNPACK_EXE="$programs/d88unpack.exe"
D88LS_EXE="$programs/d88ls.exe"
D88PUT_EXE="$programs/d88put.exe"
D88GET_EXE="$programs/d88get.exe"
D88CONV_EXE="$programs/d88conv.exe"
D88_WINE_REQUIRED=1
export WINE WINEPREFIX WINEDEBUG D88UNPACK_EXE D88LS_EXE D88PUT_EXE D88GET_EXE D88CONV_EXE D88_WINE_REQUIRED

echo "running the Windows programs from $folder.zip under $loader ($("$loader" --version 2>/dev/null || echo "version unknown"))"
status=0
build/dev/tests/windows_run_test || status=$?

for exe in "$programs"/*.exe; do
    name=${exe##*/}
    name=${name%.exe}
    # d88unpack reads every argument but the image as an option it ignores.
    [ "$name" != d88unpack ] || continue
    shown=$("$loader" "$exe" --version 2>/dev/null) || shown="failed with status $?"
    if [ "$shown" = "$name $version" ]; then
        echo "$name.exe --version: $shown"
    else
        echo "wine.sh: $name.exe --version gave \"$shown\", not \"$name $version\"" >&2
        status=1
    fi
done

# Wait for this prefix's wine server to finish (it stops a few seconds after
# its last program), so that nothing of the run outlives the script.
server=$(dirname "$loader")/wineserver
if [ -x "$server" ]; then "$server" -w || true; fi

echo "wine step: $(($(date +%s) - started)) s"
exit "$status"
