#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks that every source file names its licence on its first line (after a
# #! line): "SPDX-License-Identifier: MIT" in the file's own comment syntax.
# Sources are the C++ files and headers, CMake files, shell scripts, manual
# pages and the page's JavaScript, CSS and HTML; the texts in packaging/ go
# into the packages as they are and carry no comment.
#
#     bash scripts/spdx.sh          # lists each file without the line; fails if any
#     bash scripts/spdx.sh --add    # adds the line where it is missing
#
# Files are those git tracks, or, outside a git checkout, those below the top
# folder but build/.

set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
add=false
case "${1:-}" in
--add) add=true ;;
"") ;;
*) echo "usage: scripts/spdx.sh [--add]" >&2; exit 2 ;;
esac

tag='SPDX-License-Identifier: MIT'
files=$(mktemp)
trap 'rm -f "$files"' EXIT INT TERM
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files
else
    find . -path ./build -prune -o -path ./.git -prune -o -type f -print | sed 's|^\./||'
fi >"$files"

missing=0
while IFS= read -r file; do
    case "$file" in
    packaging/*) continue ;;
    *.cpp|*.h|*.h.in) line="// $tag" ;;
    CMakeLists.txt|*/CMakeLists.txt|*.cmake) line="# $tag" ;;
    *.sh|.ci/run) line="# $tag" ;;
    *.js|*.mjs) line="// $tag" ;;
    *.css) line="/* $tag */" ;;
    *.html) line="<!-- $tag -->" ;;
    *.1) line=".\\\" $tag" ;;
    *) continue ;;
    esac
    first=$(head -n 1 "$file")
    case "$first" in
    '#!'*) at=2 ;;
    *) at=1 ;;
    esac
    [ "$(sed -n "${at}p" "$file")" = "$line" ] && continue
    if $add; then
        # sed's a and i commands take a backslash as an escape.
        text=$(printf '%s' "$line" | sed 's/\\/\\\\/g')
        if [ "$at" -eq 2 ]; then command=a; else command=i; fi
        sed -i "1$command\\
$text" "$file"
        echo "added to $file"
    else
        echo "$file: line $at is not \"$line\"" >&2
        missing=$((missing + 1))
    fi
done <"$files"

if [ "$missing" -ne 0 ]; then
    echo "spdx.sh: $missing source files do not name their licence; bash scripts/spdx.sh --add adds it" >&2
    exit 1
fi
$add || echo "every source file names its licence ($tag)"
