#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# bench/run.sh - how fast d88unpack unpacks a full image, next to tar -xf
# unpacking the same files.
#
#     bash bench/run.sh            # 64 disks, 7 runs of each (5 over a tree)
#     bash bench/run.sh --quick    # 4 disks, 1 run (also BENCH_QUICK=1)
#
# Builds the release programs in build/bench and, with the project's image
# builder, images of 1, 16 and 64 full disks (240 files each). Unpacks each
# once, checks the tree against the builder's own copy of the files, and
# packs that tree with tar -cf. Then runs, in pairs, d88unpack on the 64-disk
# image and tar -xf on its archive, each in a folder prepared alike: a fresh
# one, or a copy of the whole tree to unpack over. Checks every tree they
# make. Prints median wall times, the ratio of the two medians and the median
# of the pairs' ratios, how the time grows with the number of disks, the time
# d88ls takes to list the largest image (as text, as JSON with its sectors,
# with its map, and drawn as SVG) and the system calls of its text listing
# (each disk's bytes are read in a few large reads), the time d88put takes to
# fill a blank disk with the files of one (a call per file, and one call)
# beside d88unpack of that disk, peak resident memory and system calls per
# extracted file.
# Then, on images whose tracks are long chains of sector records (built by
# make_chain_image: one chain of 65,535 records that 17 entries of the track
# table point at, a 20 MB chain no count ends, 164 entries one record apart,
# 164 entries that meet the chain after their first record), the time
# d88ls, d88unpack and d88get take and the memory d88ls peaks at.
# Last, on the foreign formats (built by make_format_images: a full 2HD
# FAT12 disk of 296 files in nested folders, and 64 disks taking turns at
# FAT12, Hu-BASIC, N88-BASIC, F-BASIC, CP/M and this program's format), it
# checks the tree `d88get --all` writes of each against the generator's own,
# then times d88ls listing each, d88get --all extracting each, tar -xf of
# the same tree, and mcopy -s (mtools, when installed) copying the FAT12 disk
# out of its flat image, and takes d88get's peak resident memory. It judges
# nothing: it fails only when a build fails, a program fails or a tree
# differs.
#
# Settings (environment): BENCH_QUICK=1, BENCH_DISKS (4-64), BENCH_RUNS,
# BENCH_RUNS_EXISTING (runs over an existing tree), BENCH_BUILD (build folder, default build/bench), BENCH_WORK (scratch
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
    runs_existing=${BENCH_RUNS_EXISTING:-1}
else
    disks=${BENCH_DISKS:-64}
    runs=${BENCH_RUNS:-7}
    # Replacing a tree takes seconds where the disk discards freed blocks
    # one file at a time, and so does copying the tree before each run;
    # fewer runs keep the benchmark within minutes.
    runs_existing=${BENCH_RUNS_EXISTING:-5}
fi
if ! [[ $disks -ge 4 && $disks -le 64 && $runs -ge 1 && $runs_existing -ge 1 ]]; then
    echo "bad BENCH_DISKS, BENCH_RUNS or BENCH_RUNS_EXISTING" >&2
    exit 2
fi
middle=$(( disks > 16 ? 16 : disks / 2 ))
sizes=(1 "$middle" "$disks")

fail() { echo "bench: $*" >&2; exit 1; }
have() { command -v "$1" >/dev/null 2>&1; }

# --- build ------------------------------------------------------------------

mkdir -p "$build"
log=$build/bench-build.log
if ! { cmake --preset release -B "$build" -DD88_BENCH=ON &&
       cmake --build "$build" -j 2 --target d88unpack d88ls d88put d88get make_bench_image \
           make_chain_image make_format_images write_baseline; } \
        >"$log" 2>&1; then
    cat "$log" >&2
    fail "build failed"
fi
unpack=$build/d88unpack
lister=$build/d88ls
putter=$build/d88put
getter=$build/d88get
maker=$build/bench/make_bench_image
chain_maker=$build/bench/make_chain_image
format_maker=$build/bench/make_format_images
baseline=$build/bench/write_baseline

# --- inputs -----------------------------------------------------------------

# Runs a program with its output thrown away in folder $1, which must exist.
run_in() {
    local folder=$1
    shift
    (cd "$folder" && "$@" >/dev/null) || fail "$* failed in $folder"
}

same_tree() {
    diff -r "$1" "$2" >/dev/null && return
    diff -rq "$1" "$2" | head -5 >&2 || true
    fail "$2 differs from $1"
}

# For each size n: image-n.d88, the files it was built from (expected-n),
# the tree d88unpack makes of it (reference-n, which must equal them), and
# image-n.tar holding exactly that tree.
rm -rf "$work"
mkdir -p "$work"
cd "$work"
for n in "${sizes[@]}"; do
    mkdir "expected-$n" "reference-$n"
    "$maker" "image-$n.d88" "$n" "expected-$n" || fail "cannot build the $n-disk image"
    run_in "reference-$n" "$unpack" "../image-$n.d88"
    same_tree "expected-$n" "reference-$n"
    tar -cf "image-$n.tar" -C "reference-$n" .
done
reference=reference-$disks
files=$(find "$reference" -type f | wc -l)
data_bytes=$(find "$reference" -type f -printf '%s\n' | awk '{s += $1} END {print s}')

# --- timing -----------------------------------------------------------------

# Times one command in folder $2 (prepared by the caller): adds the seconds
# to times[$1] and the processor seconds (user and system) to cpu[$1]. On a
# shared machine the wall time also holds waits for the device and for other
# users, the processor time much less. Dirty data of earlier runs is flushed
# first so that it is not written back during this one.
declare -A times cpu
timed() {
    local label=$1 folder=$2 used
    shift 2
    sync
    local start=$EPOCHREALTIME
    # The second line of `times` is what the shell's children used.
    used=$(cd "$folder" && "$@" >/dev/null && times) || fail "$* failed in $folder"
    local end=$EPOCHREALTIME
    times[$label]+="$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.6f", b - a}') "
    cpu[$label]+="$(awk '{ s = 0; for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); s += t[1] * 60 + t[2] }
        printf "%.6f", s }' <<<"${used##*$'\n'}") "
}

# Median, smallest and largest of the seconds in $1.
stats() {
    tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{v[NR] = $1} END {
        print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[1], v[NR] }'
}

fresh() { rm -rf "$1"; mkdir "$1"; }
existing() { rm -rf "$1"; cp -a "$2" "$1"; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)
image=../image-$disks.d88
archive=../image-$disks.tar
prepare() { if [[ $1 == fresh ]]; then fresh out; else existing out "$reference"; fi; }
run_unpack() { prepare "$1"; timed "$2" out "$unpack" "$image"; same_tree "$reference" out; }
run_tar() { prepare "$1"; timed "$2" out tar -xf "$archive"; same_tree "$reference" out; }

# One pair of runs, d88unpack timed as $2 and tar -xf as $3, each in folder
# out prepared by $1 (fresh or existing). The pair's number $4 decides which
# goes first, so that neither always inherits what the other left running
# (freed blocks being discarded, write-back). pairs[$2] gets the pair's ratio.
declare -A pairs
pair() {
    local how=$1 a=$2 b=$3
    if (($4 % 2)); then run_unpack "$how" "$a"; run_tar "$how" "$b"
    else run_tar "$how" "$b"; run_unpack "$how" "$a"; fi
    pairs[$a]+="$(awk -v a="${times[$a]}" -v b="${times[$b]}" 'BEGIN {
        n = split(a, x); m = split(b, y); printf "%.6f", x[n] / y[m] }') "
}
for ((i = 1; i <= runs; i++)); do
    pair fresh unpack tar "$i"
    fresh out; sync; times[bare]+="$("$baseline" "$reference" out) "; same_tree "$reference" out
done
for ((i = 1; i <= runs_existing; i++)); do
    pair existing unpack_again tar_again "$i"
done
# The smaller images are quick to unpack: more runs steady their medians.
for n in "${sizes[@]:0:2}"; do
    for ((i = 1; i <= runs * 3; i++)); do
        fresh out; timed "unpack-$n" out "$unpack" "../image-$n.d88"; same_tree "reference-$n" out
        fresh out; timed "tar-$n" out tar -xf "../image-$n.tar"; same_tree "reference-$n" out
    done
done
# d88ls reads every disk as d88unpack does and surveys every track besides;
# it writes nothing, so the same folder serves every run.
fresh out
for ((i = 1; i <= runs * 3; i++)); do
    timed ls_text out "$lister" "$image"
    timed ls_json out "$lister" --json --sectors "$image"
    timed ls_map out "$lister" --map --json "$image"
    timed ls_svg out "$lister" --svg "$image"
done
# d88put fills a blank disk with the 240 files of the first disk, in its
# directory order: one call per file, then all in one call. Each call
# rewrites the image through a flushed temporary file. The disk it makes
# must unpack to the same files.
files_1=$(cd reference-1/000 && "$unpack" ../../image-1.d88 -d | awk '{print $1}')
put_runs=$(( runs > 3 ? 3 : runs ))
put_each() {
    "$putter" --new put.d88 &&
    for name in $files_1; do "$putter" put.d88 "../reference-1/000/$name" >/dev/null || return 1; done
}
put_once() {
    "$putter" --new put.d88 && (cd ../reference-1/000 && "$putter" ../../out/put.d88 $files_1 >/dev/null)
}
for ((i = 1; i <= put_runs; i++)); do
    fresh out; timed put_new out "$putter" --new put.d88
    fresh out; timed put_each out put_each
    mkdir out/check && run_in out/check "$unpack" ../put.d88 && same_tree reference-1/000 out/check/000
    fresh out; timed put_once out put_once
    mkdir out/check && run_in out/check "$unpack" ../put.d88 && same_tree reference-1/000 out/check/000
    fresh out; cp image-1.d88 out/put.d88; timed put_unpack out "$unpack" put.d88
done
# Images of long record chains: each program reads every record once, so
# each takes about as long as the image is big. d88unpack's and d88get's
# files must be the chain's own. (Run once in quick mode.)
chain_kinds=(repeated long shifted joined)
chain_runs=$(( quick == 1 ? 1 : 3 ))
for kind in "${chain_kinds[@]}"; do
    rm -rf "chain-$kind"
    mkdir "chain-$kind"
    "$chain_maker" "chain-$kind.d88" "$kind" "chain-$kind" || fail "cannot build the $kind chain image"
    for ((i = 1; i <= chain_runs; i++)); do
        fresh out
        # d88ls finds the tracks sharing their records: a layout clash, status 2.
        timed "chain_ls_$kind" out sh -c '"$1" "$2"; [ $? -eq 2 ]' sh "$lister" "../chain-$kind.d88"
        timed "chain_unpack_$kind" out "$unpack" "../chain-$kind.d88"
        same_tree "chain-$kind" out
        fresh out
        timed "chain_get_$kind" out "$getter" "../chain-$kind.d88" -C 000 '*'
        same_tree "chain-$kind" out
    done
done
# What every run pays before it does anything: starting a program.
for ((i = 1; i <= runs * 3; i++)); do
    fresh out; timed start out /bin/true; timed start_tar out tar --version
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)

# --- memory -----------------------------------------------------------------

declare -A rss_chain
# Peak resident set of a run in a fresh folder, in KiB. A program given no
# arguments may end with a failure status: it only shows its usage.
peak_kib() {
    fresh out
    (cd out && /usr/bin/time -v "$@" 2>../time.txt >/dev/null) || [[ $# == 1 ]] || fail "$* failed"
    awk -F': ' '/Maximum resident set size/ {print $2}' time.txt
}
if [[ -x /usr/bin/time ]]; then
    rss_unpack=$(peak_kib "$unpack" "$image")
    rss_unpack1=$(peak_kib "$unpack" ../image-1.d88)
    rss_usage=$(peak_kib "$unpack")  # prints its usage and stops
    rss_tar=$(peak_kib tar -xf "$archive")
    for kind in "${chain_kinds[@]}"; do
        fresh out
        (cd out && /usr/bin/time -v "$lister" "../chain-$kind.d88" 2>../time.txt >/dev/null) || true
        rss_chain[$kind]=$(awk -F': ' '/Maximum resident set size/ {print $2}' time.txt)
    done
fi

# --- system calls -----------------------------------------------------------

# Counts the system calls of a run in folder out, prepared by $1 (fresh or
# existing), and prints them per extracted file: the total, the calls that
# read the input (read, lseek, pread64) and every call made at least once
# per 100 files.
syscalls() {
    local how=$1
    shift
    if [[ $how == fresh ]]; then fresh out; else existing out "$reference"; fi
    # Tracing may be refused (a container without ptrace): that only loses
    # the figure; the runs above have checked the program already.
    if ! (cd out && strace -f -c -o ../strace.txt "$@" >/dev/null 2>&1); then
        echo "not measured, strace $1 failed"
        return
    fi
    awk -v files="$files" '
        $1 ~ /^[0-9.]+$/ && NF >= 5 {
            name = $NF; calls = $4
            if (name == "total") { total = calls; next }
            if (name == "read" || name == "lseek" || name == "pread64") input += calls
            if (calls >= files / 100) list = list sprintf(" %s %.2f", name, calls / files)
        }
        END { printf "%5.2f in all, %5.3f reading the input:%s\n", total / files, input / files, list }
    ' strace.txt
}
# The system calls of d88ls's text listing, counted whole: all of them, and
# those that read the image.
ls_syscalls() {
    fresh out
    if ! (cd out && strace -f -c -o ../strace.txt "$lister" "$image" >/dev/null 2>&1); then
        echo "not measured, strace failed"
        return
    fi
    awk '
        $1 ~ /^[0-9.]+$/ && NF >= 5 {
            name = $NF; calls = $4
            if (name == "total") total = calls
            else if (name == "read" || name == "lseek" || name == "pread64") input = input sprintf(" %s %d", name, calls)
        }
        END { printf "%d in all; reading the image:%s\n", total, input }
    ' strace.txt
}
if have strace; then
    sc_ls=$(ls_syscalls)
    sc_unpack=$(syscalls fresh "$unpack" "$image")
    sc_tar=$(syscalls fresh tar -xf "$archive")
    sc_unpack_again=$(syscalls existing "$unpack" "$image")
    sc_tar_again=$(syscalls existing tar -xf "$archive")
fi

# --- foreign formats --------------------------------------------------------

# fat12.d88 (one full 2HD disk) and its flat image fat12.raw, mixed.d88 (64
# disks of six formats), each with the tree d88get --all must write (its
# disks' folders 000, 001, ...) and a tar archive of that tree. Each
# program's tree is checked once here and after every timed run.
mkdir expected-fat12 expected-mixed
"$format_maker" fat12.d88 fat12.raw expected-fat12 mixed.d88 expected-mixed ||
    fail "cannot build the foreign format images"
format_images=(fat12 mixed)
for name in "${format_images[@]}"; do
    fresh out
    run_in out "$getter" "../$name.d88" --all -C .
    same_tree "expected-$name" out
    tar -cf "$name.tar" -C "expected-$name" .
done
format_files_fat12=$(find expected-fat12 -type f | wc -l)
format_files_mixed=$(find expected-mixed -type f | wc -l)
# mcopy reads the flat image; its checks of the geometry (1232 sectors of
# 1024 bytes is no PC geometry) would refuse a sound disk.
have_mcopy=0
have mcopy && have_mcopy=1
mcopy_fat12() { mkdir 000 && MTOOLS_SKIP_CHECK=1 mcopy -s -n -i ../fat12.raw '::*' 000/; }
for ((i = 1; i <= runs; i++)); do
    for name in "${format_images[@]}"; do
        fresh out
        # Sound disks of other formats than d88unpack's: status 3, no damage.
        timed "fmt_ls_$name" out sh -c '"$1" "$2"; [ $? -eq 3 ]' sh "$lister" "../$name.d88"
        timed "fmt_json_$name" out sh -c '"$1" --json "$2"; [ $? -eq 3 ]' sh "$lister" "../$name.d88"
        # Taking turns at going first, as the pairs above do.
        if ((i % 2)); then
            fresh out; timed "fmt_get_$name" out "$getter" "../$name.d88" --all -C .
            same_tree "expected-$name" out
            fresh out; timed "fmt_tar_$name" out tar -xf "../$name.tar"
            same_tree "expected-$name" out
        else
            fresh out; timed "fmt_tar_$name" out tar -xf "../$name.tar"
            same_tree "expected-$name" out
            fresh out; timed "fmt_get_$name" out "$getter" "../$name.d88" --all -C .
            same_tree "expected-$name" out
        fi
    done
    if [[ $have_mcopy == 1 ]]; then
        fresh out; timed fmt_mcopy out mcopy_fat12
        same_tree expected-fat12 out
    fi
done
declare -A rss_format
if [[ -x /usr/bin/time ]]; then
    for name in "${format_images[@]}"; do
        rss_format[$name]=$(peak_kib "$getter" "../$name.d88" --all -C .)
        rss_format[tar_$name]=$(peak_kib tar -xf "../$name.tar")
    done
fi
rm -rf out

# --- report -----------------------------------------------------------------

m() { stats "${times[$1]}" | cut -d' ' -f1; }
ms() { awk -v s="$1" 'BEGIN {printf "%8.1f ms", s * 1000}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
range() { stats "${times[$1]}" | awk '{printf "%.1f-%.1f", $2 * 1000, $3 * 1000}'; }
per_disk() {  # marginal cost of one more disk between two image sizes
    awk -v a="$1" -v b="$2" -v na="$3" -v nb="$4" 'BEGIN {print (b - a) / (nb - na)}'
}
# A row: label, the two labels of times, and what follows the ratio.
row() {
    local a b
    a=$(m "$2") b=$(m "$3")
    printf '  %-26s %s  %s   %5s   %s / %s%s\n' "$1" "$(ms "$a")" "$(ms "$b")" \
        "$(ratio "$a" "$b")" "$(range "$2")" "$(range "$3")" "${4:-}"
}

t_unpack=$(m unpack) t_tar=$(m tar) t_bare=$(m bare)
t_unpack1=$(m unpack-1) t_tar1=$(m tar-1)
t_unpackm=$(m "unpack-$middle") t_tarm=$(m "tar-$middle")

echo
echo "d88unpack benchmark: $disks disks, $files files, $data_bytes bytes of file data"
echo "  image $(stat -c %s "image-$disks.d88") bytes, tar archive $(stat -c %s "image-$disks.tar") bytes"
echo "  load average before/after the timed runs: $load_before / $load_after"
echo
echo "median wall time                d88unpack      tar -xf   ratio   range in ms (d88unpack / tar)"
row "fresh folder, $runs runs" unpack tar "  (goal: ratio <= 1.0)"
row "over the tree, $runs_existing runs" unpack_again tar_again "  (goal: ratio <= 1.0)"
printf '  %-26s %s  (open, write, close per file, no start-up; d88unpack/bare %s, tar/bare %s)\n' \
    "bare writes from memory" "$(ms "$t_bare")" "$(ratio "$t_unpack" "$t_bare")" \
    "$(ratio "$t_tar" "$t_bare")"
echo
echo "paired runs, d88unpack / tar -xf: each pair on folders prepared alike, taking turns to go first"
echo "                             wall time, median (range)     processor time (user + system), medians"
# A row: label, then the labels of d88unpack's and tar's times.
pairs_row() {
    local a b
    a=$(stats "${cpu[$2]}" | cut -d' ' -f1) b=$(stats "${cpu[$3]}" | cut -d' ' -f1)
    stats "${pairs[$2]}" | awk -v what="$1" -v a="$a" -v b="$b" '{
        printf "  %-26s %.2f (%.2f-%.2f) goal <= 1.0   d88unpack %.1f ms, tar %.1f ms: %.2f\n",
            what, $1, $2, $3, a * 1000, b * 1000, a / b }'
}
pairs_row "fresh folder, $runs pairs" unpack tar
pairs_row "over the tree, $runs_existing pairs" unpack_again tar_again
echo
echo "growth with the number of disks ($((runs * 3)) runs of the smaller images)"
row "start only (no image)" start start_tar "  (/bin/true; tar --version)"
row " 1 disk" unpack-1 tar-1
row "$(printf '%2d disks' "$middle")" "unpack-$middle" "tar-$middle"
row "$(printf '%2d disks' "$disks")" unpack tar
printf '  %-26s %s  %s\n' "each disk from 1 to $middle" \
    "$(ms "$(per_disk "$t_unpack1" "$t_unpackm" 1 "$middle")")" \
    "$(ms "$(per_disk "$t_tar1" "$t_tarm" 1 "$middle")")"
printf '  %-26s %s  %s\n' "each disk from $middle to $disks" \
    "$(ms "$(per_disk "$t_unpackm" "$t_unpack" "$middle" "$disks")")" \
    "$(ms "$(per_disk "$t_tarm" "$t_tar" "$middle" "$disks")")"
echo
echo "d88ls on the same image ($((runs * 3)) runs; it reads every byte and writes nothing)"
printf '  %-26s %s   range %s ms   processor %s   (goal: at most 47 ms, main 9f8f3e6'"'"'s)\n' \
    "text listing" "$(ms "$(m ls_text)")" "$(range ls_text)" "$(ms "$(stats "${cpu[ls_text]}" | cut -d' ' -f1)" | sed 's/^ *//')"
printf '  %-26s %s\n' "its system calls" "${sc_ls:-not measured, strace is missing}"
printf '  %-26s %s   range %s ms\n' "--json --sectors" "$(ms "$(m ls_json)")" "$(range ls_json)"
printf '  %-26s %s   range %s ms   (%s the text listing; goal at most 2)\n' "--map --json" \
    "$(ms "$(m ls_map)")" "$(range ls_map)" "$(awk -v a="$(m ls_map)" -v b="$(m ls_text)" 'BEGIN {printf "%.2fx", a / b}')"
printf '  %-26s %s   range %s ms   (goal under 500 ms)\n' "--svg" "$(ms "$(m ls_svg)")" "$(range ls_svg)"
echo
echo "d88put filling a blank disk with the 240 files of one full disk ($put_runs runs)"
printf '  %-26s %s   range %s ms\n' "--new (a blank image)" "$(ms "$(m put_new)")" "$(range put_new)"
printf '  %-26s %s   range %s ms (%s per call)\n' "240 calls, one file each" \
    "$(ms "$(m put_each)")" "$(range put_each)" "$(ms "$(awk -v s="$(m put_each)" 'BEGIN {print s / 241}')" | sed 's/^ *//')"
printf '  %-26s %s   range %s ms\n' "one call, 240 files" "$(ms "$(m put_once)")" "$(range put_once)"
printf '  %-26s %s   range %s ms\n' "d88unpack of that disk" "$(ms "$(m put_unpack)")" "$(range put_unpack)"
echo
echo "images of long record chains ($chain_runs run$( ((chain_runs > 1)) && echo s)): each record is read once, however often it is searched"
printf '  %-52s %12s %12s %12s %12s\n' "image" "d88ls" "d88unpack" "d88get" "d88ls peak"
for kind in "${chain_kinds[@]}"; do
    case $kind in
        repeated) what="17 entries at one chain of 65,535 records" ;;
        long) what="17 entries at one 20 MB chain" ;;
        shifted) what="164 entries one record apart" ;;
        joined) what="164 entries meeting the chain" ;;
    esac
    printf '  %-52s %s %s %s %9s KiB\n' "$what, $(($(stat -c %s "chain-$kind.d88") / 1024)) KiB" \
        "$(ms "$(m "chain_ls_$kind")")" "$(ms "$(m "chain_unpack_$kind")")" \
        "$(ms "$(m "chain_get_$kind")")" "${rss_chain[$kind]:-?}"
done
echo
if [[ -n ${rss_unpack:-} ]]; then
    echo "peak resident memory (/usr/bin/time -v)"
    printf '  d88unpack %d KiB with %d disks, %d KiB with 1 (goal < 4096 KiB); tar -xf %d KiB\n' \
        "$rss_unpack" "$disks" "$rss_unpack1" "$rss_tar"
    printf '  of which the loaded program alone (usage text, no image): %d KiB\n' "$rss_usage"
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
echo "foreign formats ($runs run$( ((runs > 1)) && echo s) each): fat12.d88, one full 2HD FAT12 disk, $format_files_fat12 files in nested"
echo "  folders, $(stat -c %s fat12.d88) bytes; mixed.d88, 64 disks of FAT12, Hu-BASIC, N88-BASIC, F-BASIC, CP/M"
echo "  and this program's format, $format_files_mixed files, $(stat -c %s mixed.d88) bytes"
echo "median wall time                 d88get --all      tar -xf   ratio   range in ms (d88get / tar)"
row "FAT12 disk, fresh folder" fmt_get_fat12 fmt_tar_fat12 "  (goal: ratio <= 1.0)"
row "64 disks, fresh folder" fmt_get_mixed fmt_tar_mixed "  (goal: ratio <= 1.0)"
if [[ $have_mcopy == 1 ]]; then
    printf '  %-26s %s  mcopy -s %s   %5s   (goal: ratio <= 1.0; mcopy from the flat image)\n' \
        "FAT12 disk, beside mcopy" "$(ms "$(m fmt_get_fat12)")" "$(ms "$(m fmt_mcopy)" | sed 's/^ *//')" \
        "$(ratio "$(m fmt_get_fat12)" "$(m fmt_mcopy)")"
else
    echo "  mcopy -s: skipped, mcopy is missing (apt-get install mtools)"
fi
printf '  %-26s %s   range %s ms\n' "d88ls, FAT12 disk" "$(ms "$(m fmt_ls_fat12)")" "$(range fmt_ls_fat12)"
printf '  %-26s %s   range %s ms   (goal: well under 100 ms)\n' "d88ls, 64 disks" \
    "$(ms "$(m fmt_ls_mixed)")" "$(range fmt_ls_mixed)"
printf '  %-26s %s   range %s ms\n' "d88ls --json, FAT12 disk" "$(ms "$(m fmt_json_fat12)")" "$(range fmt_json_fat12)"
printf '  %-26s %s   range %s ms\n' "d88ls --json, 64 disks" "$(ms "$(m fmt_json_mixed)")" "$(range fmt_json_mixed)"
if [[ -n ${rss_format[fat12]:-} ]]; then
    printf '  peak resident memory: d88get --all %d KiB on the FAT12 disk, %d KiB on 64 disks;\n' \
        "${rss_format[fat12]}" "${rss_format[mixed]}"
    printf '    tar -xf %d KiB and %d KiB\n' "${rss_format[tar_fat12]}" "${rss_format[tar_mixed]}"
else
    echo "  peak resident memory: skipped, /usr/bin/time is missing"
fi
echo
echo "every tree made matched the files the images were built from"

cd "$root"
[[ ${BENCH_KEEP:-0} == 1 ]] || rm -rf "$work"
