#!/bin/bash
# Builds everything and runs every check: the unit and end-to-end tests under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n=== %s ===\n' "$*"; }

step "tests (Debug, ASan + UBSan)"
cmake --workflow --preset dev
