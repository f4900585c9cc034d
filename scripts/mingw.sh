#!/bin/sh
# SPDX-License-Identifier: MIT
# Cross-builds the Windows programs (d88unpack.exe, d88ls.exe, d88put.exe:
# every program, each declared with its manual page NAME.1) with MinGW-w64,
# warnings as errors, linked statically so each .exe stands alone, and packs
# them with cpack -G ZIP. Checks that the zip holds one folder with every
# .exe, its manual page as text (its footer showing the version),
# LICENSE.txt and README.txt, and nothing else; that each .exe has a version
# resource of the version, and that the texts speak of Windows.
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
for shell in cmd PowerShell; do
    grep -q "^Running them from $shell" "$unpacked/README.txt" || fail "README.txt does not tell how to run them from $shell"
done
strings=strings
command -v x86_64-w64-mingw32-strings >/dev/null && strings=x86_64-w64-mingw32-strings
for target in $targets; do
    cmp -s "build/mingw/$target.exe" "$unpacked/$target.exe" && fail "$target.exe in the zip is not stripped"
    # Its version resource (cmake/version.rc.in) holds the version and says
    # what the program is.
    resource=$("$strings" -el "$unpacked/$target.exe")
    printf '%s\n' "$resource" | grep -qx "$version" || fail "$target.exe has no version resource of $version"
    printf '%s\n' "$resource" | grep -qx "$target.exe" || fail "$target.exe's version resource does not name it"
    # The manual as text speaks of Windows (the pages' -rWindows=1 parts),
    # not of what only POSIX hosts have.
    posix=$(grep -o -E 'TMPDIR|flock|O_TMPFILE|SIGHUP|SIGKILL|ulimit|FIFO|iconv|xargs' "$unpacked/$target.txt" | sort -u | tr '\n' ' ')
    [ -z "$posix" ] || fail "$target.txt speaks of $posix"
    # The page's last line is its footer: "NAME VERSION   DATE   NAME(1)".
    footer=$(tr -d '\r' <"$unpacked/$target.txt" | grep . | tail -n 1)
    case "$footer" in
    "$target $version "*) ;;
    *) fail "the footer of $target.txt ($footer) does not show $target $version" ;;
    esac
done
echo "$zip: $(cmake -E tar tf "$zip" | wc -l) files, every .exe with its manual, LICENSE.txt and README.txt"
