#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks the packaging:
#   1. a release build (preset release, which turns the tests off) makes a
#      Debian package with cpack -G DEB that holds every program and its
#      manual page (one per NAME.1 in the top folder, its footer showing the
#      version), the page d88.html (built by the web preset first), the
#      copyright file and both changelogs; its fields name the
#      section, the maintainer and its shared library dependencies; lintian
#      finds no error and no warning but those accepted below;
#   2. the package installed with dpkg into a fresh root that holds nothing
#      but the packages it depends on (as root only): its programs run there,
#      and removing it leaves nothing behind;
#   3. a plain build on a machine without GoogleTest: configuring succeeds
#      with a warning, the programs build, and a test run that asks for tests
#      (as the dev preset does) fails because there are none.
# Output: build/release/d88unpack_<version>-<revision>_<arch>.deb, and
# build/no-gtest.
#
# Needs: cmake, g++, dpkg-dev (dpkg-shlibdeps), file and lintian; for the
# page, emscripten and node (see scripts/web.sh).

set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
fail() { echo "package.sh: $*" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM

# --- 1. the Debian package --------------------------------------------------
web_page=$root/build/web/d88.html
cmake --workflow --preset web >"$scratch/web.log" 2>&1 || { cat "$scratch/web.log" >&2; fail "the page did not build"; }
cmake --preset release -DD88_WEB_PAGE="$web_page" >"$scratch/configure.log" 2>&1 ||
    { cat "$scratch/configure.log" >&2; exit 1; }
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

cache() { sed -n "s/^$1:[A-Z]*=//p" build/release/CMakeCache.txt; }
version=$(cache CMAKE_PROJECT_VERSION)
debian_version=$version-$(cache CPACK_DEBIAN_PACKAGE_RELEASE)
field() {
    value=$(dpkg-deb -f "$deb" "$1")
    [ "$value" = "$2" ] || fail "$1 is \"$value\", not \"$2\""
}
field Package d88unpack
field Version "$debian_version"
field Section utils
field Maintainer "$(cache CPACK_PACKAGE_CONTACT)"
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
    gzip -dc "$scratch/root/usr/share/man/man1/$name.1.gz" >"$scratch/page"
    cmp -s "$scratch/page" "build/release/man/$page" ||
        fail "the packaged manual page of $name differs from the built build/release/man/$page"
    grep -q "^\.TH .* \"$name $version\" " "$scratch/page" ||
        fail "the footer of the packaged $page does not show $name $version"
    programs=$((programs + 1))
done
[ "$programs" -ge 4 ] || fail "expected at least d88unpack, d88ls, d88put and d88get"

grep -qx "./usr/share/d88unpack/d88.html" "$scratch/contents" || fail "$deb lacks /usr/share/d88unpack/d88.html"
cmp -s "$scratch/root/usr/share/d88unpack/d88.html" "$web_page" || fail "the packaged page differs from $web_page"

# Debian's documentation: the licence in the machine-readable format, the
# project's changelog, and the package's own for this version.
doc=usr/share/doc/d88unpack
for file in copyright changelog.gz changelog.Debian.gz; do
    grep -qx "./$doc/$file" "$scratch/contents" || fail "$deb lacks /$doc/$file"
done
copyright=$scratch/root/$doc/copyright
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in the machine-readable format"
grep -qx "Copyright: $(sed -n 's/^Copyright (c) //p' LICENSE)" "$copyright" ||
    fail "the copyright file does not name LICENSE's holder"
[ "$(grep -c '^License: Expat$' "$copyright")" -eq 2 ] ||
    fail "the copyright file does not give the MIT (Expat) licence for every file"
sed -n '/^Permission/,$p' LICENSE >"$scratch/licence"
sed -n '/^License: Expat$/,$p' "$copyright" | sed '1,2d; s/^ \.$//; s/^ //' | sed -n '/^Permission/,$p' |
    cmp -s - "$scratch/licence" || fail "the copyright file's licence text is not LICENSE's"
gzip -dc "$scratch/root/$doc/changelog.gz" | cmp -s - CHANGELOG.md ||
    fail "changelog.gz is not CHANGELOG.md"
gzip -dc "$scratch/root/$doc/changelog.Debian.gz" | head -n 1 |
    grep -q "^d88unpack ($debian_version) " || fail "changelog.Debian.gz does not begin with $debian_version"

# lintian fails this on any error or warning, except these, each accepted for
# the reason given:
#   initial-upload-closes-no-bugs  a first Debian revision is expected to
#       close the bug that asked for the package in Debian; this package is
#       built by the project, not uploaded to Debian, so there is none.
# Its notes (I:) are shown and accepted: binary-has-unneeded-section tells
# that cpack's strip keeps the compiler's .comment section (a few hundred
# bytes), which Debian's own packaging tools would remove;
# package-contains-documentation-outside-usr-share-doc takes the page,
# d88.html, for documentation, which it is not: it is the programs for a
# browser, kept with the package's other data.
accepted=initial-upload-closes-no-bugs
command -v lintian >/dev/null || fail "lintian is not installed (Debian package lintian)"
lintian --display-info --fail-on error,warning --suppress-tags "$accepted" "$deb" >"$scratch/lintian.log" 2>&1 ||
    { cat "$scratch/lintian.log" >&2; fail "lintian rejects $deb"; }
grep -v '^running with root privileges' "$scratch/lintian.log" | sed 's/^/  lintian: /'
echo "  lintian: no error, no warning (accepted: $accepted)"

# The packaged programs run: list the sample, and unpack it as README shows.
"$scratch/root/usr/bin/d88ls" samples/sample.d88 >"$scratch/ls.txt" ||
    fail "the packaged d88ls failed on the sample"
grep -qx 'samples/sample.d88: ok: 7 whole files' "$scratch/ls.txt" ||
    fail "the packaged d88ls listed the sample wrongly"
mkdir "$scratch/unpacked"
(cd "$scratch/unpacked" && "$scratch/root/usr/bin/d88unpack" "$root/samples/sample.d88" >listing.txt) ||
    fail "the packaged d88unpack failed on the sample"
[ "$(find "$scratch/unpacked" -type f | wc -l)" -eq 8 ] ||
    fail "the packaged d88unpack did not write the sample's 7 files"
"$scratch/root/usr/bin/d88get" samples/sample.d88 --disk 1 -c GAME.BIN | cmp -s - "$scratch/unpacked/001/GAME.BIN" ||
    fail "the packaged d88get did not give d88unpack's GAME.BIN"
echo "  holds $(grep -c '^\./usr/bin/.' "$scratch/contents") programs and their manual pages; they run"

# --- 2. dpkg -i into a fresh root -------------------------------------------
# The root holds the packages the .deb depends on, and theirs, copied from
# this machine with their dpkg records, and nothing else: no shell, no
# coreutils. So dpkg checks the package's Depends, and the programs run
# there show that those name all they need.
if [ "$(id -u)" -ne 0 ]; then
    echo "  dpkg -i into a fresh root: skipped, it needs root (chroot)"
else
    fresh=$scratch/fresh
    admin=$fresh/var/lib/dpkg
    mkdir -p "$admin/info" "$admin/updates" "$fresh/tmp" "$fresh/work"
    : >"$admin/available"
    # Debian 12 keeps /bin, /lib, ... in /usr; the root does the same.
    for dir in bin sbin lib lib32 lib64; do
        if [ -L "/$dir" ]; then ln -s "$(readlink "/$dir")" "$fresh/$dir"; fi
    done
    names() { tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/:any//; s/[[:space:]]//g' | grep . || true; }
    todo=$(dpkg-deb -f "$deb" Pre-Depends Depends | sed 's/^[A-Za-z-]*: //' | names)
    installed=
    while [ -n "$todo" ]; do
        set -- $todo
        package=$1
        shift
        todo=$*
        case " $installed " in *" $package "*) continue ;; esac
        installed="$installed $package"
        dpkg-query -s "$package" >>"$admin/status" 2>/dev/null ||
            fail "$package, which the package needs, is not installed here"
        echo >>"$admin/status"
        todo="$todo $(dpkg-query -W -f='${Pre-Depends}, ${Depends}' "$package" | names)"
        for list in /var/lib/dpkg/info/"$package".list /var/lib/dpkg/info/"$package":*.list; do
            if [ -f "$list" ]; then cp "$list" "$admin/info/"; fi
        done
    done
    # Each file at its real place, so that /lib/... lands in usr/lib/...
    for package in $installed; do
        dpkg-query -L "$package" | while IFS= read -r path; do
            if [ -d "$path" ] && [ ! -L "$path" ]; then continue; fi
            if [ -e "$path" ] || [ -L "$path" ]; then
                printf '%s/%s\n' "$(readlink -f "$(dirname "$path")")" "$(basename "$path")"
            fi
        done
    done | sed 's|^/||' >"$scratch/files"
    tar -C / --no-recursion -cf - -T "$scratch/files" 2>"$scratch/tar.log" | tar -C "$fresh" -xf - ||
        { cat "$scratch/tar.log" >&2; fail "could not copy$installed into a fresh root"; }
    dpkg --root="$fresh" -i "$deb" >"$scratch/dpkg.log" 2>&1 ||
        { cat "$scratch/dpkg.log" >&2; fail "dpkg -i failed in a fresh root"; }

    run() { chroot "$fresh" "$@"; }
    for page in *.1; do
        name=${page%.1}
        # d88unpack reads every argument but the image as an option it ignores.
        [ "$name" != d88unpack ] || continue
        [ "$(run "/usr/bin/$name" --version)" = "$name $version" ] ||
            fail "the installed $name --version does not show $version"
    done
    cp samples/sample.d88 "$fresh/work/"
    [ "$(run /usr/bin/d88ls /work/sample.d88 | tail -n 1)" = "/work/sample.d88: ok: 7 whole files" ] ||
        fail "the installed d88ls listed the sample wrongly"
    # chroot starts in the root's top folder, where d88unpack makes 000/ and 001/.
    run /usr/bin/d88unpack /work/sample.d88 >"$scratch/listing.txt" &&
        [ "$(find "$fresh/000" "$fresh/001" -type f | wc -l)" -eq 7 ] ||
        fail "the installed d88unpack did not write the sample's 7 files"
    run /usr/bin/d88get /work/sample.d88 -C /work/got '*.DAT' >/dev/null &&
        cmp -s "$fresh/work/got/DATA.DAT" "$fresh/000/DATA.DAT" &&
        cmp -s "$fresh/work/got/MAP.DAT" "$fresh/001/MAP.DAT" ||
        fail "the installed d88get did not write d88unpack's DATA.DAT and MAP.DAT"
    run /usr/bin/d88put --new /work/blank.d88 --name FRESH >/dev/null &&
        run /usr/bin/d88put /work/blank.d88 /000/HELLO.BAS >/dev/null &&
        [ "$(run /usr/bin/d88ls /work/blank.d88 | tail -n 1)" = "/work/blank.d88: ok: 1 whole file" ] ||
        fail "the installed d88put could not make an image and put a file into it"

    dpkg --root="$fresh" -r d88unpack >"$scratch/dpkg.log" 2>&1 ||
        { cat "$scratch/dpkg.log" >&2; fail "dpkg -r failed in the fresh root"; }
    left=$(cd "$fresh" && find usr/bin/d88* usr/share/man/man1/d88* usr/share/doc/d88unpack usr/share/d88unpack 2>/dev/null || true)
    [ -z "$left" ] || fail "removing the package left $left"
    echo "  dpkg -i into a fresh root of$installed: the programs run; dpkg -r leaves nothing"
fi

# --- 3. a plain build without GoogleTest ------------------------------------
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
