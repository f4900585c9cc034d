#!/bin/sh
# Checks the packaging:
#   1. a release build (preset release, which turns the tests off) makes a
#      Debian package with cpack -G DEB that holds every program and its
#      manual page (one per NAME.1 in the top folder), names its shared
#      library dependencies, and whose programs run;
#   2. a plain build on a machine without GoogleTest: configuring succeeds
#      with a warning, the programs build, and a test run that asks for tests
#      (as the dev preset does) fails because there are none.
# Output: build/release/d88unpack_<version>_<arch>.deb, and build/no-gtest.
#
# Needs: cmake, g++, dpkg-dev (dpkg-shlibdeps) and file.

set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
fail() { echo "package.sh: $*" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM

# --- 1. the Debian package --------------------------------------------------
cmake --preset release >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log" >&2; exit 1; }
if grep -q GoogleTest "$scratch/configure.log"; then
    fail "a build without tests still looks for GoogleTest"
fi
cmake --build --preset release >/dev/null
rm -f build/release/*.deb
(cd build/release && cpack -G DEB >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log" >&2; exit 1; }
set -- build/release/*.deb
[ "$#" -eq 1 ] && [ -f "$1" ] || fail "cpack made no single .deb in build/release"
deb=$1
echo "$deb:"
dpkg-deb -I "$deb" | sed -n 's/^ \(Package\|Version\|Architecture\|Depends\|Section\): /  \1: /p'

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
[ "$(dpkg-deb -f "$deb" Package)" = d88unpack ] || fail "package name is not d88unpack"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6; do
    case "$depends" in
    *"$library "*) ;;
    *) fail "Depends ($depends) does not name $library" ;;
    esac
done

dpkg-deb -c "$deb" | awk '{ print $NF }' >"$scratch/contents"
dpkg-deb -x "$deb" "$scratch/root"
programs=0
for page in *.1; do
    name=${page%.1}
    for path in "./usr/bin/$name" "./usr/share/man/man1/$name.1.gz"; do
        grep -qx "$path" "$scratch/contents" || fail "$deb lacks $path"
    done
    gzip -dc "$scratch/root/usr/share/man/man1/$name.1.gz" | cmp -s - "$page" ||
        fail "the packaged manual page of $name differs from $page"
    programs=$((programs + 1))
done
[ "$programs" -ge 3 ] || fail "expected at least d88unpack, d88ls and d88put"

# The packaged programs run: list the sample, and unpack it as README shows.
"$scratch/root/usr/bin/d88ls" samples/sample.d88 >"$scratch/ls.txt" ||
    fail "the packaged d88ls failed on the sample"
grep -qx 'samples/sample.d88: ok, 7 whole files' "$scratch/ls.txt" ||
    fail "the packaged d88ls listed the sample wrongly"
mkdir "$scratch/unpacked"
(cd "$scratch/unpacked" && "$scratch/root/usr/bin/d88unpack" "$root/samples/sample.d88" >listing.txt) ||
    fail "the packaged d88unpack failed on the sample"
[ "$(find "$scratch/unpacked" -type f | wc -l)" -eq 8 ] ||
    fail "the packaged d88unpack did not write the sample's 7 files"
echo "  holds $(grep -c '^\./usr/bin/.' "$scratch/contents") programs and their manual pages; they run"

# --- 2. a plain build without GoogleTest ------------------------------------
build=build/no-gtest
rm -rf "$build"
cmake -S . -B "$build" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$scratch/configure.log" 2>&1 ||
    { cat "$scratch/configure.log" >&2; fail "configuring without GoogleTest failed"; }
grep -q 'GoogleTest was not found' "$scratch/configure.log" ||
    fail "configuring without GoogleTest gave no warning"
cmake --build "$build" -j 2 >/dev/null || fail "building without GoogleTest failed"
for page in *.1; do
    [ -x "$build/${page%.1}" ] || fail "building without GoogleTest made no ${page%.1}"
done
if ctest --test-dir "$build" --no-tests=error >"$scratch/ctest.log" 2>&1; then
    fail "a test run without GoogleTest found tests or did not fail"
fi
grep -q 'No tests were found' "$scratch/ctest.log" || { cat "$scratch/ctest.log" >&2; fail "unexpected ctest failure"; }
echo "without GoogleTest: configured with a warning, programs built, no tests (a run asking for tests fails)"
