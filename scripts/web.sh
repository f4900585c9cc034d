#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the page and tests it end to end in headless Chromium:
#   1. fflate from web/package-lock.json (npm ci, only when node_modules does
#      not already hold the pinned version);
#   2. the page, build/web/d88.html (cmake --workflow --preset web, emscripten);
#   3. the native d88ls, d88unpack, d88put and d88conv, and the helpers that make the
#      test's images, in build/web-native;
#   4. web/tests/page_test.mjs: the page's findings, files, zips and changed
#      images against the programs', no request made; it prints how long the
#      64-disk image takes, and saves a screenshot.
#
#     bash scripts/web.sh                      # screenshot in build/web-test/page.png
#     bash scripts/web.sh --screenshot docs/page.png
#
# Needs: emscripten, chromium (or CHROMIUM=path), node and npm, cmake, g++.

set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
fail() { echo "web.sh: $*" >&2; exit 1; }
command -v node >/dev/null || fail "node is not installed"

pinned=$(node -p "require('./web/package-lock.json').packages['node_modules/fflate'].version")
installed=$(node -p "try { require('./web/node_modules/fflate/package.json').version } catch (e) { '' }")
if [ "$pinned" != "$installed" ]; then
    command -v npm >/dev/null || fail "npm is not installed"
    (cd web && npm ci --ignore-scripts --no-audit --no-fund)
fi

nice cmake --workflow --preset web

native=build/web-native
nice cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
nice cmake --build "$native" -j 2 --target d88ls d88unpack d88put d88conv make_page_images make_page_bench_image

images=build/web-test-images
rm -rf "$images"
mkdir -p "$images"
cp samples/sample.d88 "$images/"
"$native/web/make_page_images" "$images"
"$native/web/make_page_bench_image" "$images/bench64.d88" 64

node web/tests/page_test.mjs --page build/web/d88.html --bin "$native" --images "$images" \
    --work build/web-test "$@"
