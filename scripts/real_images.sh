#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/real_images.sh - runs d88ls (text, --json, --map) and, where it
# takes them, d88get --all over real public images of several machines, as a
# user would, and says per image what was found: the format of each disk, the
# files listed and the files written. It fails when a program crashes or
# hangs, when --json is not one valid JSON line per image, or when d88get
# writes outside the folder it was given.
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
cmake --build --preset dev --target d88ls d88get >/dev/null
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
    echo "$name: $summary$written"
done
exit $fail
