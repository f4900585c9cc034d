#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets (preset "fuzz": clang, AddressSanitizer,
# UndefinedBehaviorSanitizer), replays each target's seed corpus, then fuzzes
# each target for a bounded time. Exits non-zero on any crash, leak, timeout
# or sanitizer report; the input that caused it is kept under
# build/fuzz/artifacts/<target>/.
#
# Environment:
#   FUZZ_SECONDS   fuzzing time per target (default 60)
#   FUZZ_MAX_LEN   largest input libFuzzer may make (default 131072)
#   FUZZ_PARALLEL  1: fuzz the targets at the same time (default 0)
#   FUZZ_TARGETS   targets to run (default "fuzz_reader fuzz_extract fuzz_list fuzz_put fuzz_get fuzz_mount fuzz_conv")
#
# With the defaults the whole run stays bounded: four targets, each its seeds
# and then a minute of fuzzing, one after the other.
#
# Needs: cmake, clang and libclang-rt-14-dev (libFuzzer and the sanitizers).

set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
seconds=${FUZZ_SECONDS:-60}
max_len=${FUZZ_MAX_LEN:-131072}
parallel=${FUZZ_PARALLEL:-0}
targets=${FUZZ_TARGETS:-"fuzz_reader fuzz_extract fuzz_list fuzz_put fuzz_get fuzz_mount fuzz_conv"}

cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# The extraction target writes files on every input, the listing target its
# output and, for a piped image, the reader's scratch copy: keep them in memory
# when the host offers a tmpfs with room (one input can write a few hundred
# MiB), otherwise in the build tree.
shm_free_kib=$(df -Pk /dev/shm 2>/dev/null | awk 'NR == 2 { print $4 }')
if [ -w /dev/shm ] && [ "${shm_free_kib:-0}" -ge 2097152 ]; then
    work=$(mktemp -d /dev/shm/d88fuzz-run.XXXXXX)
else
    mkdir -p "$build"
    work=$(mktemp -d "$build/work.XXXXXX")
fi
trap 'rm -rf "$work"' EXIT INT TERM

# Leaks are failures; UBSan reports stop the run (the code is built with
# -fno-sanitize-recover) and are printed with a stack.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export TMPDIR="$work"

log_has_report() {
    grep -Eq 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|invariant failed|SUMMARY: ' "$1"
}

# Runs one libFuzzer command, saving its output; fails on a bad status or a
# sanitizer report in the output.
run_fuzzer() {
    name=$1 log=$2
    shift 2
    status=0
    "$@" >"$log" 2>&1 || status=$?
    if [ "$status" -ne 0 ] || log_has_report "$log"; then
        echo "FAILED: $name (status $status); last lines of $log:" >&2
        tail -n 40 "$log" >&2
        return 1
    fi
}

# Prints libFuzzer's own figures from a log: the last status line and the
# final statistics.
summarise() {
    name=$1 log=$2
    echo "== $name"
    grep -E '^#[0-9]+[[:space:]]+(DONE|INITED)' "$log" | tail -n 1 || true
    grep -E '^stat::' "$log" | sed 's/^/   /' || true
}

fuzz_one() {
    target=$1
    binary="$build/fuzz/$target"
    seeds="$root/fuzz/corpus/$target"
    corpus="$build/corpus/$target"
    artifacts="$build/artifacts/$target/"
    logs="$build/logs"
    mkdir -p "$corpus" "$artifacts" "$logs"
    common="-artifact_prefix=$artifacts -timeout=30 -rss_limit_mb=2048 -print_final_stats=1"

    # 1. Every seed once, as a regression check.
    run_fuzzer "$target seeds" "$logs/$target-seeds.log" \
        "$binary" $common -runs=0 "$seeds" || return 1
    summarise "$target: seed corpus" "$logs/$target-seeds.log"

    # 2. Fuzzing for a bounded time; new inputs go to the build tree's
    # corpus, the committed seeds are only read.
    run_fuzzer "$target fuzzing" "$logs/$target-fuzz.log" \
        "$binary" $common -max_len="$max_len" -max_total_time="$seconds" \
        "$corpus" "$seeds" || return 1
    summarise "$target: ${seconds}s of fuzzing" "$logs/$target-fuzz.log"
}

failed=0
if [ "$parallel" = 1 ]; then
    pids=""
    for target in $targets; do
        fuzz_one "$target" >"$build/$target.summary" 2>&1 &
        pids="$pids $!"
    done
    for pid in $pids; do wait "$pid" || failed=1; done
    for target in $targets; do cat "$build/$target.summary"; done
else
    for target in $targets; do fuzz_one "$target" || failed=1; done
fi

if [ "$failed" -ne 0 ]; then
    echo "fuzzing found a problem; reproduce with: build/fuzz/fuzz/<target> <artifact>" >&2
    exit 1
fi
echo "fuzzing passed: no crash, leak or sanitizer report"
