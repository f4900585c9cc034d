#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds everything and runs every check, stopping at the first failure:
#   0. every source file names its licence (scripts/spdx.sh);
#   1. the unit and end-to-end tests, under AddressSanitizer and
#      UndefinedBehaviorSanitizer (cmake --workflow --preset dev);
#   2. the fuzz targets over their seed corpus, then fuzzing each for
#      FUZZ_SECONDS (default 60);
#   3. the Windows cross-build with MinGW-w64, and its zip (cpack -G ZIP);
#   4. the Windows programs run from the unpacked zip under wine, on the
#      sample and on built images;
#   5. the page (emscripten), end to end in headless Chromium against the
#      programs;
#   6. the Debian package (cpack -G DEB), with the page, checked with
#      lintian and installed with dpkg into a fresh root, and a build
#      without GoogleTest;
#   7. the benchmark in its quick mode, so that it keeps working.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n=== %s ===\n' "$*"; }

step "licence line in every source file"
bash scripts/spdx.sh

step "tests (Debug, ASan + UBSan)"
cmake --workflow --preset dev

step "real images of several machines, where ../shared/real-images is at hand"
bash scripts/real_images.sh

step "fuzzing (clang, libFuzzer, ASan + UBSan)"
bash scripts/fuzz.sh

step "Windows cross-build (MinGW-w64) and zip"
bash scripts/mingw.sh

step "Windows programs from the zip under wine"
bash scripts/wine.sh

step "the page, d88.html, in headless Chromium"
bash scripts/web.sh

step "Debian package (lintian, dpkg -i into a fresh root), build without GoogleTest"
bash scripts/package.sh

step "benchmark, quick mode"
bash scripts/bench.sh

step "all checks passed"
