#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks the rooms of the code from their includes: each room includes only
# the rooms before it, never one after it, and a program only its own folder
# besides the rooms and programs/shared:
#
#     image/             image/
#     fs/                image/ fs/
#     host/              image/ fs/ host/
#     programs/shared/   image/ fs/ host/ programs/shared/
#     programs/NAME/     image/ fs/ host/ programs/shared/ programs/NAME/
#     web/               all of them, and web/: the page calls the programs' runs
#
# Prints every include that breaks this, and fails if there is one.

set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
broken=0
for file in image/* fs/* host/* programs/*/* web/*; do
    case "$file" in
    *.h|*.cpp) ;;
    *) continue ;;
    esac
    room=$(dirname "$file")
    case "$room" in
    image) allowed="image" ;;
    fs) allowed="image fs" ;;
    host) allowed="image fs host" ;;
    programs/shared) allowed="image fs host programs/shared" ;;
    programs/*) allowed="image fs host programs/shared $room" ;;
    web) allowed="image fs host $(for p in programs/*/; do printf "%s " "${p%/}"; done)web" ;;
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
