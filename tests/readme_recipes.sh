#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs README.md's recipes for a collection of images over a folder whose
# image names end in every case (.d88, .D88, .d77, .D77, .88d, .d68), with
# the programs built in PROGRAMS (the first argument) on the PATH, and
# checks that every recipe finds every image.
#
#     sh tests/readme_recipes.sh build/dev
#
# Needs jq; skips (status 77) without it.

set -eu

programs=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
command -v jq >/dev/null || { echo "jq is not installed: the recipes cannot be run"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
fail() { echo "readme_recipes: $*" >&2; exit 1; }

# The recipes: the shell block after the paragraph that introduces them.
awk '/^Images are independent of each other/ { found = 1 }
     found && /^```sh$/ { inside = 1; next }
     inside && /^```$/ { exit }
     inside { print }' "$root/README.md" >"$work/recipes.sh"
grep -q '^images()' "$work/recipes.sh" || fail "README.md has no recipes after 'Images are independent'"

mkdir -p "$work/images/deeper"
names="a.d88 B.D88 c.d77 D.D77 e.88d f.D68 deeper/g.d88"
for name in $names; do cp "$root/samples/sample.d88" "$work/images/$name"; done
: >"$work/images/notes.txt"
# An image cut short inside its first disk's files: d88unpack says so.
head -c 10000 "$root/samples/sample.d88" >"$work/images/cut.D77"

cd "$work"
PATH="$programs:$PATH" sh recipes.sh >out.txt 2>err.txt || fail "the recipes failed: $(cat err.txt)"

# Every image counted; every one unpacked into a folder of its own, the cut
# one's messages each labelled with it.
grep -q '^ *7 ok$' out.txt || fail "not every whole image counted ok: $(cat out.txt)"
grep -q '^ *1 damaged$' out.txt || fail "the cut image not counted damaged: $(cat out.txt)"
grep -q '^2 images/cut.D77$' out.txt || fail "the cut image's status not listed: $(cat out.txt)"
grep -q '^images/cut.D77: ' out.txt || fail "d88unpack's messages not labelled: $(cat out.txt)"
for name in $names; do
    [ -f "images/$name.out/000/HELLO.BAS" ] || fail "$name was not unpacked"
done
[ ! -e images/notes.txt.out ] || fail "a file that is no image was unpacked"
# The named-format count: two disks of this file system in each whole image,
# one in the cut one.
grep -q "^ *15 this_file_system$" out.txt || fail "disks counted wrong: $(cat out.txt)"
echo "every recipe found all $(echo $names | wc -w) images"
