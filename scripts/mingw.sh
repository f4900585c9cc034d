#!/bin/sh
# SPDX-License-Identifier: MIT
# Cross-builds the Windows programs (d88unpack.exe, d88ls.exe, d88put.exe:
# every program, each declared with its manual page NAME.1) with MinGW-w64,
# warnings as errors, linked statically so each .exe stands alone, and packs
# them with cpack -G ZIP. Checks that the zip holds one folder with every
# .exe, its manual page as text (its footer showing the version),
# LICENSE.txt and README.txt, and nothing else.
# Output: build/mingw/*.exe and build/mingw/d88unpack-<version>-win64.zip
#
# Needs: cmake, groff (Debian: groff-base) and Debian's g++-mingw-w64-x86-64.

set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
fail() { echo "mingw.sh: $*" >&2; exit 1; }
cmake --preset mingw >/dev/null
cmake --build --preset mingw

targets=
for page in *.1; do targets="$targets ${page%.1}"; done
for target in $targets; do
    exe="build/mingw/$target.exe"
    test -f "$exe" || fail "missing $exe"
    # A stand-alone program imports only DLLs that every Windows has.
    if command -v x86_64-w64-mingw32-objdump >/dev/null; then
        dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '\n' ' ')
        echo "$exe imports: $dlls"
        case "$dlls" in
        *libstdc++*|*libgcc*|*libwinpthread*) fail "$exe is not linked statically" ;;
        esac
    else
        echo "$exe"
    fi
done

# --- the zip -----------------------------------------------------------------
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/mingw/CMakeCache.txt)
folder=d88unpack-$version-win64
zip=build/mingw/$folder.zip
rm -f build/mingw/*.zip
(cd build/mingw && cpack -G ZIP >cpack.log 2>&1) || { cat build/mingw/cpack.log >&2; fail "cpack -G ZIP failed"; }
[ -f "$zip" ] || fail "cpack made no $zip"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
expected="$folder/LICENSE.txt
$folder/README.txt"
for target in $targets; do
    expected="$expected
$folder/$target.exe
$folder/$target.txt"
done
echo "$expected" | sort >"$scratch/expected"
cmake -E tar tf "$zip" | sort >"$scratch/listed"
cmp -s "$scratch/expected" "$scratch/listed" ||
    { diff "$scratch/expected" "$scratch/listed" >&2 || true; fail "$zip does not hold what it should"; }

(cd "$scratch" && cmake -E tar xf "$root/$zip")
unpacked=$scratch/$folder
crlf() { sed 's/$/\r/' "$1"; }
crlf LICENSE | cmp -s - "$unpacked/LICENSE.txt" || fail "LICENSE.txt is not LICENSE with Windows line ends"
for text in "$unpacked"/*.txt; do
    if tr -d '\r' <"$text" | cmp -s - "$text"; then fail "${text##*/} has Unix line ends"; fi
done
grep -q "^d88unpack $version for Windows" "$unpacked/README.txt" || fail "README.txt does not show version $version"
grep -q '^  chcp 932' "$unpacked/README.txt" || fail "README.txt does not tell about chcp 932"
for target in $targets; do
    cmp -s "build/mingw/$target.exe" "$unpacked/$target.exe" && fail "$target.exe in the zip is not stripped"
    # The page's last line is its footer: "NAME VERSION   DATE   NAME(1)".
    footer=$(tr -d '\r' <"$unpacked/$target.txt" | grep . | tail -n 1)
    case "$footer" in
    "$target $version "*) ;;
    *) fail "the footer of $target.txt ($footer) does not show $target $version" ;;
    esac
done
echo "$zip: $(cmake -E tar tf "$zip" | wc -l) files, every .exe with its manual, LICENSE.txt and README.txt"
