#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/bench.sh - the benchmark's quick mode, for CI: builds the release
# programs, unpacks a 4-disk image once next to tar -xf, checks every tree and
# prints the figures. Fails only when something is broken, never on speed.
# The full run is `bash bench/run.sh`.
set -euo pipefail
exec bash "$(dirname "$0")/../bench/run.sh" --quick "$@"
