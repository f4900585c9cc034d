#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/real_images.sh - runs d88ls (text, --json, --map) and, where it
# takes them, d88get --all over real public images of several machines, as a
# user would, and says per image what was found: the format of each disk, the
# files listed and the files written. It fails when a program crashes or
# hangs, when --json is not one valid JSON line per image, or when d88get
# writes outside the folder it was given. d88conv writes each disk as a raw
# image and back, whose sectors must equal the original's (or is refused,
# naming the first place why), and split then join of all the images catted
# together must give back the same bytes.
#
#     bash scripts/real_images.sh [FOLDER]
#
# FOLDER defaults to ../shared/real-images beside the project (the images are
# not part of it); when it does not exist the script says so and passes.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
images=${1:-$root/../shared/real-images}
if [ ! -d "$images" ]; then
    echo "real_images: no folder $images; skipped"
    exit 0
fi
build="$root/build/dev"
cmake --preset dev >/dev/null
cmake --build --preset dev --target d88ls d88get d88conv >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

fail=0
# Runs a program with a time limit; a crash (a signal) or a hang fails.
bounded() {
    local status=0
    timeout 60 "$@" || status=$?
    if [ "$status" -ge 124 ]; then
        echo "real_images: $* ended with status $status" >&2
        fail=1
    fi
    return 0
}

# Whether two D88 images hold the same sectors (ID and data) on their first
# disk's tracks.
same_sectors() {
    python3 - "$1" "$2" <<'PY'
import struct, sys
def sectors(path):
    b = open(path, "rb").read()
    table = struct.unpack_from("<164I", b, 0x20)
    found = {}
    for t in table:
        at, count, n = t, None, 0
        while at and at + 16 <= len(b):
            c, h, r, size, count = struct.unpack_from("<BBBBH", b, at)
            length = struct.unpack_from("<H", b, at + 14)[0]
            found[(c, h, r, size)] = b[at + 16:at + 16 + length]
            at += 16 + length
            n += 1
            if n >= count:
                break
    return found
sys.exit(0 if sectors(sys.argv[1]) == sectors(sys.argv[2]) else 1)
PY
}

# d88conv: the first disk to a raw image and that back to a D88 disk, whose
# sectors (ID and data, in order) must equal the original's; or the refusal.
# And the image rewritten as a D88 image (tracks in order), the same sectors.
convert_and_back() {
    local image=$1 status=0
    rm -f "$work/plain.d88"
    if ! "$build/d88conv" "$image" "$work/plain.d88" >/dev/null 2>"$work/conv.err" ||
       ! same_sectors "$image" "$work/plain.d88"; then
        echo "real_images: $image: rewritten, its sectors differ: $(cat "$work/conv.err")" >&2
        fail=1
    fi
    rm -f "$work/raw" "$work/back.d88"
    timeout 60 "$build/d88conv" --to raw "$image" "$work/raw" >/dev/null 2>"$work/conv.err" || status=$?
    if [ "$status" -ge 124 ]; then
        echo "real_images: d88conv ended with status $status on $image" >&2
        fail=1
    fi
    if [ "$status" -ne 0 ]; then
        echo "refused: $(sed -n 's/.*cannot be written as a raw image: //p' "$work/conv.err" | head -n 1)"
        return 0
    fi
    local geometry
    geometry=$(python3 - "$work/raw" <<'PY'
import sys
print(len(open(sys.argv[1], "rb").read()))
PY
)
    if ! "$build/d88conv" --to d88 "$work/raw" "$work/back.d88" >/dev/null 2>&1 &&
       ! "$build/d88conv" --to d88 --geometry "$(raw_geometry "$image")" "$work/raw" "$work/back.d88" \
           >/dev/null 2>"$work/conv.err"; then
        echo "real_images: $image: its raw image did not go back to a D88 disk: $(cat "$work/conv.err")" >&2
        fail=1
        return 0
    fi
    if same_sectors "$image" "$work/back.d88"
    then
        echo "raw image of $geometry bytes and back, every sector the same"
    else
        echo "real_images: $image: the sectors back from its raw image differ" >&2
        fail=1
    fi
}

# The geometry d88conv wrote a disk's raw image in, from its message.
raw_geometry() {
    "$build/d88conv" --to raw --force "$1" "$work/raw2" 2>/dev/null | sed -n 's/.*as a raw image, \([0-9,]*\) .*/\1/p'
}

for image in "$images"/*; do
    case "$image" in *.d88 | *.D88 | *.d77 | *.D77) ;; *) continue ;; esac
    name=$(basename "$image")
    bounded "$build/d88ls" "$image" >"$work/text" 2>&1
    bounded "$build/d88ls" --map "$image" >/dev/null 2>&1
    bounded "$build/d88ls" --json "$image" >"$work/json" 2>/dev/null
    summary=$(python3 - "$work/json" <<'PY'
import json, sys
lines = open(sys.argv[1], encoding="ascii").read().splitlines()
if len(lines) != 1:
    print("BAD: %d JSON lines" % len(lines)); sys.exit(0)
d = json.loads(lines[0])
parts = []
for disk in d.get("disks", []):
    fmt = (disk.get("format") or {}).get("key") or disk.get("kind")
    files = [f for f in disk.get("format_files", []) if not f["folder"]]
    if "format_files" in disk:
        parts.append("%s, %d files listed" % (fmt, len(files)))
    else:
        parts.append("%s, %d entries" % (fmt, len(disk.get("files", []))))
print("; ".join(parts))
PY
)
    case "$summary" in BAD*) echo "real_images: $name: $summary" >&2; fail=1 ;; esac
    written=""
    if "$build/d88get" --help 2>&1 | grep -q -- '--all'; then
        rm -rf "$work/out" "$work/beside"
        mkdir "$work/beside"
        bounded env -C "$work/beside" "$build/d88get" "$image" --all -C "$work/out" >/dev/null 2>&1
        if [ -n "$(ls -A "$work/beside")" ]; then
            echo "real_images: $name: d88get wrote beside its folder" >&2
            fail=1
        fi
        written=", $( (find "$work/out" -type f 2>/dev/null || true) | wc -l) files written"
    fi
    converted=$(convert_and_back "$image")
    echo "$name: $summary$written; $converted"
done

# Split then join gives back the same bytes, over every image catted together.
cat "$images"/*.[dD][0-9]* >"$work/all.d88"
rm -rf "$work/split" && mkdir "$work/split"
if ! (cd "$work/split" && "$build/d88conv" --split ../all.d88 >/dev/null &&
      "$build/d88conv" --join all-*.d88 -o ../joined.d88 >/dev/null) ||
   ! cmp -s "$work/all.d88" "$work/joined.d88"; then
    echo "real_images: split then join did not give back the same bytes" >&2
    fail=1
else
    echo "split and join: $(ls "$work/split" | wc -l) disks, the same bytes back"
fi
exit $fail
