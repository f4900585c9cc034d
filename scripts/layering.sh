#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks the rooms of the code from their includes: each room includes only
# the rooms before it, never one after it, and a program only its own folder
# besides the rooms and programs/shared:
#
#     image/             image/
#     fs/FORMAT/         image/ fs/ (but the files that know every format) fs/FORMAT/
#     fs/                image/ fs/ fs/*/
#     host/              image/ fs/ fs/*/ host/
#     programs/shared/   image/ fs/ fs/*/ host/ programs/shared/
#     programs/NAME/     image/ fs/ fs/*/ host/ programs/shared/ programs/NAME/
#     web/               all of them, and web/: the page calls the programs' runs
#
# A file system's folder (fs/native/, fs/fat12/, ...) sees what every file
# system shares and its own folder, never another file system's, nor the
# files of fs/ that know them all: the table of formats, the volume, the
# findings and the walk.
# Prints every include that breaks this, and fails if there is one.

set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
broken=0
formats=$(for f in fs/*/; do printf "%s " "${f%/}"; done)
# The files of fs/ that know every format; the formats never include them.
upper="fs/format.h fs/volume.h fs/findings.h fs/walk.h"
for file in image/* fs/* fs/*/* host/* programs/*/* web/*; do
    case "$file" in
    *.h|*.cpp) ;;
    *) continue ;;
    esac
    room=$(dirname "$file")
    case "$room" in
    image) allowed="image" ;;
    fs) allowed="image fs $formats" ;;
    fs/*) allowed="image fs $room" ;;
    host) allowed="image fs $formats host" ;;
    programs/shared) allowed="image fs $formats host programs/shared" ;;
    programs/*) allowed="image fs $formats host programs/shared $room" ;;
    web) allowed="image fs $formats host $(for p in programs/*/; do printf "%s " "${p%/}"; done)web" ;;
    esac
    case "$room" in
    fs/*)
        for each in $upper; do
            if grep -q "^#include \"$each\"" "$file"; then
                echo "$file includes $each, which knows every format"
                broken=1
            fi
        done ;;
    esac
    for included in $(sed -n 's/^#include "\(.*\)\/[^/]*"$/\1/p' "$file"); do
        ok=0
        for each in $allowed; do
            [ "$included" = "$each" ] && ok=1
        done
        # The version header is generated into the build tree.
        if [ "$ok" = 0 ]; then
            echo "$file includes from $included/, a room it may not reach"
            broken=1
        fi
    done
done
[ "$broken" = 0 ] && echo "every room includes only the rooms before it"
exit "$broken"
