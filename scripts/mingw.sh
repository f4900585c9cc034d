#!/bin/sh
# Cross-builds the Windows programs (d88unpack.exe, d88ls.exe: every program,
# each declared with its manual page NAME.1) with MinGW-w64, warnings as
# errors, linked statically so each .exe stands alone. Output: build/mingw/*.exe
#
# Needs: cmake and Debian's g++-mingw-w64-x86-64.

set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset mingw >/dev/null
targets=
for page in *.1; do targets="$targets ${page%.1}"; done
cmake --build --preset mingw --target $targets

for target in $targets; do
    exe="build/mingw/$target.exe"
    test -f "$exe" || { echo "missing $exe" >&2; exit 1; }
    # A stand-alone program imports only DLLs that every Windows has.
    if command -v x86_64-w64-mingw32-objdump >/dev/null; then
        dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '\n' ' ')
        echo "$exe imports: $dlls"
        case "$dlls" in
        *libstdc++*|*libgcc*|*libwinpthread*)
            echo "$exe is not linked statically" >&2
            exit 1
            ;;
        esac
    else
        echo "$exe"
    fi
done
