#!/usr/bin/env bash
# bench/run.sh - how fast d88unpack unpacks a full image, next to tar -xf
# unpacking the same files.
#
#     bash bench/run.sh            # 64 disks, 7 runs of each
#     bash bench/run.sh --quick    # 4 disks, 1 run (also BENCH_QUICK=1)
#
# Builds the release programs in build/bench, builds a 64-disk image (and a
# 1-disk one) with the project's image builder, unpacks it once, checks the
# result against the builder's own copy of the files, and packs that tree
# with tar -cf. Then runs, in turn and each in a fresh folder, d88unpack on
# the image and tar -xf on the archive, and checks every tree they make.
# Prints median wall times, the ratio of the two, peak resident memory and
# system calls per extracted file. It prints figures and judges nothing:
# it fails only when a build fails, a program fails or a tree differs.
#
# Settings (environment): BENCH_QUICK=1, BENCH_DISKS (1-64), BENCH_RUNS,
# BENCH_BUILD (build folder, default build/bench), BENCH_WORK (scratch
# folder, default <build>/work; removed afterwards unless BENCH_KEEP=1).

set -euo pipefail
export LC_ALL=C

quick=${BENCH_QUICK:-0}
for arg in "$@"; do
    case $arg in
        --quick) quick=1 ;;
        *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
    esac
done

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build/bench}
work=${BENCH_WORK:-$build/work}
if [[ $quick == 1 ]]; then
    disks=${BENCH_DISKS:-4}
    runs=${BENCH_RUNS:-1}
else
    disks=${BENCH_DISKS:-64}
    runs=${BENCH_RUNS:-7}
fi

fail() { echo "bench: $*" >&2; exit 1; }
have() { command -v "$1" >/dev/null 2>&1; }

# --- build ------------------------------------------------------------------

mkdir -p "$build"
log=$build/bench-build.log
if ! { cmake --preset release -B "$build" -DD88_BENCH=ON &&
       cmake --build "$build" -j 2; } >"$log" 2>&1; then
    cat "$log" >&2
    fail "build failed"
fi
unpack=$build/d88unpack
maker=$build/bench/make_bench_image
baseline=$build/bench/write_baseline

# --- inputs -----------------------------------------------------------------

rm -rf "$work"
mkdir -p "$work/expected" "$work/expected1"
cd "$work"
"$maker" image.d88 "$disks" expected || fail "cannot build the image"
"$maker" one.d88 1 expected1 || fail "cannot build the 1-disk image"

# Runs a program with its output thrown away in folder $1, which must exist.
run_in() {
    local folder=$1
    shift
    (cd "$folder" && "$@" >/dev/null) || fail "$* failed in $folder"
}

same_tree() {
    diff -r "$1" "$2" >/dev/null || { diff -rq "$1" "$2" | head -5 >&2; fail "$2 differs from $1"; }
}

# The archive holds exactly the tree that unpacking the image gives, and
# that tree must be what the image was built from.
mkdir reference reference1
run_in reference "$unpack" ../image.d88
run_in reference1 "$unpack" ../one.d88
same_tree expected reference
same_tree expected1 reference1
tar -cf image.tar -C reference .
tar -cf one.tar -C reference1 .
files=$(find reference -type f | wc -l)
files1=$(find reference1 -type f | wc -l)
data_bytes=$(find reference -type f -printf '%s\n' | awk '{s += $1} END {print s}')

# --- timing -----------------------------------------------------------------

# Times one command in folder $2 (prepared by the caller); label $1 collects
# the seconds in times_<label>. Dirty data of earlier runs is flushed first
# so that it is not written back during this one.
declare -A times
timed() {
    local label=$1 folder=$2
    shift 2
    sync
    local start=$EPOCHREALTIME
    (cd "$folder" && "$@" >/dev/null) || fail "$* failed in $folder"
    local end=$EPOCHREALTIME
    times[$label]+="$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.6f", b - a}') "
}

median() {
    tr ' ' '\n' <<<"$1" | grep . | sort -g |
        awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

fresh() { rm -rf "$1"; mkdir "$1"; }
existing() { rm -rf "$1"; cp -a "$2" "$1"; }

for ((i = 1; i <= runs; i++)); do
    fresh out; timed unpack out "$unpack" ../image.d88; same_tree reference out
    fresh out; timed tar out tar -xf ../image.tar; same_tree reference out
    existing out reference; timed unpack_again out "$unpack" ../image.d88; same_tree reference out
    existing out reference; timed tar_again out tar -xf ../image.tar; same_tree reference out
    fresh out; times[bare]+="$("$baseline" reference out) "; same_tree reference out
done
# The 1-disk image is quick to unpack: more runs steady its median.
for ((i = 1; i <= runs * 3; i++)); do
    fresh out; timed unpack1 out "$unpack" ../one.d88; same_tree reference1 out
    fresh out; timed tar1 out tar -xf ../one.tar; same_tree reference1 out
done
rm -rf out

# --- memory -----------------------------------------------------------------

peak_kib() {  # peak resident set of a run in a fresh folder, in KiB
    fresh out
    (cd out && /usr/bin/time -v "$@" 2>../time.txt >/dev/null) || fail "$* failed"
    awk -F': ' '/Maximum resident set size/ {print $2}' time.txt
}
if [[ -x /usr/bin/time ]]; then
    rss_unpack=$(peak_kib "$unpack" ../image.d88)
    rss_tar=$(peak_kib tar -xf ../image.tar)
fi

# --- system calls ----------------------------------------------------------

# Counts the system calls of a run in folder out, prepared by $1 (fresh or
# existing), and prints them per extracted file: the total, the calls that
# read the input (read, lseek, pread64) and every call made at least once
# per 100 files.
syscalls() {
    local how=$1
    shift
    if [[ $how == fresh ]]; then fresh out; else existing out reference; fi
    (cd out && strace -f -c -o ../strace.txt "$@" >/dev/null) || fail "strace $* failed"
    awk -v files="$files" '
        $1 ~ /^[0-9.]+$/ && NF >= 5 {
            name = $NF; calls = $4
            if (name == "total") { total = calls; next }
            if (name == "read" || name == "lseek" || name == "pread64") input += calls
            if (calls >= files / 100) list = list sprintf(" %s %.2f", name, calls / files)
        }
        END { printf "%6.2f total, %5.3f reading the input;%s\n", total / files, input / files, list }
    ' strace.txt
}
if have strace; then
    sc_unpack=$(syscalls fresh "$unpack" ../image.d88)
    sc_tar=$(syscalls fresh tar -xf ../image.tar)
    sc_unpack_again=$(syscalls existing "$unpack" ../image.d88)
    sc_tar_again=$(syscalls existing tar -xf ../image.tar)
fi
rm -rf out

# --- report -----------------------------------------------------------------

m() { median "${times[$1]}"; }
ms() { awk -v s="$1" 'BEGIN {printf "%8.1f ms", s * 1000}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

t_unpack=$(m unpack) t_tar=$(m tar)
t_again=$(m unpack_again) t_tar_again=$(m tar_again)
t_bare=$(m bare) t_unpack1=$(m unpack1) t_tar1=$(m tar1)

echo
echo "d88unpack benchmark: $disks disks, $files files, $data_bytes bytes of file data"
echo "  image $(stat -c %s image.d88) bytes, tar archive $(stat -c %s image.tar) bytes;" \
     "release build $unpack; work folder $work"
echo
echo "median wall time of $runs runs   d88unpack      tar -xf   d88unpack/tar"
printf '  fresh folder              %s  %s   %s  (goal <= 1.0)\n' \
    "$(ms "$t_unpack")" "$(ms "$t_tar")" "$(ratio "$t_unpack" "$t_tar")"
printf '  over the existing tree    %s  %s   %s\n' \
    "$(ms "$t_again")" "$(ms "$t_tar_again")" "$(ratio "$t_again" "$t_tar_again")"
printf '  bare writes from memory   %s  (open, write, close per file; tar/bare %s)\n' \
    "$(ms "$t_bare")" "$(ratio "$t_tar" "$t_bare")"
echo
echo "growth with the number of disks (median of $((runs * 3)) runs for 1 disk)"
printf '  1 disk                    %s  %s   %s\n' \
    "$(ms "$t_unpack1")" "$(ms "$t_tar1")" "$(ratio "$t_unpack1" "$t_tar1")"
printf '  %2d disks, per disk        %s  %s   (%s and %s times the 1-disk time)\n' "$disks" \
    "$(ms "$(awk -v t="$t_unpack" -v d="$disks" 'BEGIN {print t / d}')")" \
    "$(ms "$(awk -v t="$t_tar" -v d="$disks" 'BEGIN {print t / d}')")" \
    "$(ratio "$(awk -v t="$t_unpack" -v d="$disks" 'BEGIN {print t / d}')" "$t_unpack1")" \
    "$(ratio "$(awk -v t="$t_tar" -v d="$disks" 'BEGIN {print t / d}')" "$t_tar1")"
echo
if [[ -n ${rss_unpack:-} ]]; then
    echo "peak resident memory (/usr/bin/time -v)"
    printf '  d88unpack %6d KiB (goal < 4096 KiB)   tar -xf %6d KiB\n' "$rss_unpack" "$rss_tar"
else
    echo "peak resident memory: skipped, /usr/bin/time is missing"
fi
echo
if [[ -n ${sc_unpack:-} ]]; then
    echo "system calls per extracted file (strace -f -c)"
    echo "  d88unpack, fresh folder:  $sc_unpack"
    echo "  tar -xf,   fresh folder:  $sc_tar"
    echo "  d88unpack, existing tree: $sc_unpack_again"
    echo "  tar -xf,   existing tree: $sc_tar_again"
else
    echo "system calls: skipped, strace is missing"
fi
echo
echo "every tree made matched the files the image was built from"

cd "$root"
[[ ${BENCH_KEEP:-0} == 1 ]] || rm -rf "$work"
