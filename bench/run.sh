#!/usr/bin/env bash
# Whole-program benchmark of prixfer.
#
#     bash bench/run.sh [LINES]
#
# Builds prixfer alone, as the default preset builds it (Release, link-time
# optimisation) but with plain CMake commands and without the tests, so
# that neither GoogleTest nor CMake's presets are needed, in build-bench/;
# and the generators, the copy loop and the stdio baseline (g++ -O2 into
# build-bench/tools/). It needs g++, CMake 3.16 or later and mawk. Generates
# one quote file of LINES lines (default 1,000,000) in a temporary folder,
# checks that prixfer, the baseline and the awk script write the same bytes,
# then times, in ROUNDS interleaved rounds (default 7):
#
#     cat IN > OUT                              the copy floor
#     copy_loop IN OUT P E > ECHO               the shape's floor: prixfer's
#                                               amounts written, nothing converted
#     baseline IN OUT > ECHO                    plain stdio
#     mawk -v out=OUT -f prixfer.awk IN > ECHO  what a user might write
#     prixfer IN OUT > ECHO < /dev/null         the program
#     prixfer IN OUT > /dev/null < /dev/null    the program run quietly
#
# Every run writes a new OUT and a new ECHO (the old ones are removed first,
# untimed), so that prixfer never asks to overwrite and no run pays for
# emptying the file that the run before it wrote. The timer is hyperfine when it is
# installed, else bash's own clock. Last comes the peak resident memory of
# prixfer at 1,000, 1,000,000 and 10,000,000 lines (a 644 MB file, made
# and removed in turn), from /usr/bin/time -v.
#
# Environment: ROUNDS (default 7); JOBS, the build's jobs (default: every
# processor); PRIXFER=path to time a prixfer that is already built instead
# of building one; INPUT=layouts for the file of gen_layouts (pages of other
# layouts) instead of gen_quotes'.
set -euo pipefail

lines=${1:-1000000}
rounds=${ROUNDS:-7}
case ${INPUT:-quotes} in
quotes) generator=gen_quotes ;;
layouts) generator=gen_layouts ;;
*) echo "run.sh: INPUT is quotes or layouts" >&2; exit 2 ;;
esac
if ! [[ $lines =~ ^[0-9]+$ && $rounds =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: bash bench/run.sh [LINES]   (environment: ROUNDS, JOBS, PRIXFER, INPUT)" >&2
    exit 2
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tree=$root/build-bench
bin=$tree/tools
mkdir -p "$bin"
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

needed=(g++ mawk cmp)
[[ -n ${PRIXFER:-} ]] || needed+=(cmake)
for tool in "${needed[@]}"; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is needed" >&2; exit 1; }
done

# --- build -------------------------------------------------------------

log=$bin/build.log
: >"$log"
build_failed() {
    echo "run.sh: $1 failed; see $log" >&2
    tail -n 20 "$log" >&2
    exit 1
}

if [[ -n ${PRIXFER:-} ]]; then
    prixfer=$(cd "$(dirname "$PRIXFER")" && pwd)/$(basename "$PRIXFER")
    [[ -x $prixfer ]] || { echo "run.sh: $PRIXFER is not a program" >&2; exit 1; }
    built="$prixfer, as given"
else
    # The default preset's program (Release, link-time optimisation), with
    # the commands CMake 3.16 knows and without the tests.
    echo "building prixfer (Release, link-time optimisation, in build-bench/) ..."
    (cmake -S "$root" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON \
        -DBUILD_TESTING=OFF && cmake --build "$tree" --target prixfer -j "$jobs") \
        >>"$log" 2>&1 || build_failed "building prixfer"
    prixfer=$tree/prixfer
    rev=$(git -C "$root" describe --always --dirty 2>/dev/null || echo "unknown revision")
    built="build-bench/prixfer from $rev (Release, link-time optimisation)"
fi

for tool in gen_quotes gen_layouts copy_loop baseline; do
    if [[ ! -x $bin/$tool || $root/bench/$tool.cpp -nt $bin/$tool ]]; then
        echo "building $tool (g++ -O2) ..."
        g++ -O2 -std=c++20 -o "$bin/$tool" "$root/bench/$tool.cpp" >>"$log" 2>&1 ||
            build_failed "building $tool"
    fi
done
awk_script=$root/bench/prixfer.awk

# --- the input ---------------------------------------------------------

tmp=$(mktemp -d "${TMPDIR:-/tmp}/prixfer-bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# Short relative names: prixfer takes names of at most 79 characters, cuts
# them to 8.3 and writes the output name in capitals.
cd "$tmp"
in=QUOTES.RAW
out=OUT.PX
"$bin/$generator" "$lines" "$in"
in_bytes=$(stat -c %s "$in")

# --- same bytes from all three -----------------------------------------

echo "checking outputs ..."
status=0
run_prixfer() { "$prixfer" "$1" "$2" </dev/null; }
rm -f "$out"
run_prixfer "$in" "$out" >prixfer.echo || { echo "run.sh: prixfer failed" >&2; exit 1; }
mv "$out" prixfer.px
"$bin/baseline" "$in" "$out" >baseline.echo || { echo "run.sh: baseline failed" >&2; exit 1; }
mv "$out" baseline.px
mawk -v out="$out" -f "$awk_script" "$in" >awk.echo || { echo "run.sh: mawk failed" >&2; exit 1; }
mv "$out" awk.px

price_bytes=$(stat -c %s prixfer.px)
echo_bytes=$(stat -c %s prixfer.echo)
quotes=$(tail -n 1 prixfer.echo | tr -d '\r' | sed -n 's/^\([0-9]*\) quotes written.*/\1/p')
# The echo is compared without the four lines of the banner.
same() { cmp -s "$1.px" "$2.px" && cmp -s <(tail -n +5 "$1.echo") <(tail -n +5 "$2.echo"); }
check=""
for other in baseline awk; do
    if same prixfer "$other"; then
        check+="  prixfer and $other: output file and echo byte-identical"$'\n'
    else
        check+="  prixfer and $other: DIFFERENT"
        if ! cmp -s prixfer.px "$other.px"; then
            check+=" (output file: $(cmp prixfer.px "$other.px" 2>&1 | head -n 1 || true))"
        else
            check+=" (echo lines)"
        fi
        check+=$'\n'
        status=1
    fi
done
rm -f ./*.px ./*.echo

# --- timing ------------------------------------------------------------

names=(cat copy baseline awk prixfer null)
declare -A label=(
    [cat]="cat IN > OUT"
    [copy]="copy_loop (the shape)"
    [baseline]="baseline (stdio)"
    [awk]="mawk -f prixfer.awk"
    [prixfer]="prixfer IN OUT"
    [null]="prixfer > /dev/null"
)
declare -A cmd=(
    [cat]="cat $in > $out"
    [copy]="'$bin/copy_loop' $in $out $price_bytes $echo_bytes > echo.txt"
    [baseline]="'$bin/baseline' $in $out > echo.txt"
    [awk]="mawk -v out=$out -f '$awk_script' $in > echo.txt"
    [prixfer]="'$prixfer' $in $out > echo.txt < /dev/null"
    [null]="'$prixfer' $in $out > /dev/null < /dev/null"
)
declare -A times=()

if command -v hyperfine >/dev/null; then
    timer="hyperfine $(hyperfine --version | awk '{print $2}'), one run of each per round"
else
    timer="the shell's clock (bash EPOCHREALTIME)"
    [[ -n ${EPOCHREALTIME:-} ]] || timer="the shell's clock (date +%s%N)"
fi
echo "timing: $rounds rounds of ${#names[@]} commands, interleaved; $timer ..."

# The clock in seconds: bash's own, to the microsecond and without a fork,
# where the shell has it.
if [[ -n ${EPOCHREALTIME:-} ]]; then
    clock() { t=${EPOCHREALTIME/,/.}; }
else
    clock() { t=$(date +%s.%N); }
fi

for ((r = 0; r < rounds; r++)); do
    # Each round starts with a different command, so that none always
    # follows the same one.
    order=()
    for ((i = 0; i < ${#names[@]}; i++)); do
        order+=("${names[(i + r) % ${#names[@]}]}")
    done
    if command -v hyperfine >/dev/null; then
        args=()
        for n in "${order[@]}"; do args+=(-n "$n" "${cmd[$n]}"); done
        hyperfine --style none --runs 1 --prepare "rm -f $out echo.txt" --export-csv round.csv "${args[@]}" \
            >/dev/null 2>hyperfine.err || { cat hyperfine.err >&2; exit 1; }
        while IFS=, read -r name mean _; do
            [[ $name == command ]] && continue
            times[$name]+="$mean "
        done <round.csv
    else
        for n in "${order[@]}"; do
            rm -f "$out" echo.txt
            clock
            t0=$t
            eval "${cmd[$n]}"
            clock
            t1=$t
            times[$n]+="$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }') "
        done
    fi
    printf '  round %d of %d done\n' $((r + 1)) "$rounds"
done
rm -f "$out" echo.txt round.csv hyperfine.err

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
least() { tr ' ' '\n' | grep . | sort -g | head -n 1; }
declare -A med=() low=()
for n in "${names[@]}"; do
    med[$n]=$(median <<<"${times[$n]}")
    low[$n]=$(least <<<"${times[$n]}")
done

# --- peak memory -------------------------------------------------------

peak_rss() { # lines -> "KB" of prixfer's maximum resident set
    local file=MEMORY.RAW
    if [[ $1 == "$lines" ]]; then file=$in; else "$bin/$generator" "$1" "$file"; fi
    # The largest of three runs: the count moves by some pages from run to
    # run, with where the loader places the libraries.
    local k most=0
    for k in 1 2 3; do
        rm -f "$out"
        if ! /usr/bin/time -v "$prixfer" "$file" "$out" </dev/null 2>time.txt >/dev/null; then
            echo "run.sh: prixfer failed on $file" >&2
            most="?"
            break
        fi
        k=$(sed -n 's/.*Maximum resident set size (kbytes): *//p' time.txt)
        ((k > most)) && most=$k
    done
    echo "$most"
    rm -f "$out" time.txt
    [[ $file == "$in" ]] || rm -f "$file"
}
if [[ -x /usr/bin/time ]]; then
    rss_small=$(peak_rss 1000)
    rss_large=$(peak_rss 1000000)
    rss_huge=$(peak_rss 10000000)
fi

# --- report ------------------------------------------------------------

cpu=$(sed -n 's/^model name[[:space:]]*: *//p' /proc/cpuinfo 2>/dev/null | head -n 1)
echo
echo "machine:  $(nproc) cores, ${cpu:-unknown CPU}, $(uname -sr)"
echo "prixfer:  $built"
echo "input:    $lines lines, $in_bytes bytes, ${quotes:-?} quotes"
echo "timing:   median of $rounds interleaved rounds; $timer"
echo
printf '%-22s %10s %10s %9s\n' command "median s" "min s" "x cat"
for n in "${names[@]}"; do
    printf '%-22s %10.4f %10.4f %9.2f\n' "${label[$n]}" "${med[$n]}" "${low[$n]}" \
        "$(awk -v a="${med[$n]}" -v b="${med[cat]}" 'BEGIN { print a / b }')"
done
echo
awk -v p="${med[prixfer]}" -v c="${med[cat]}" -v l="${med[copy]}" -v b="${med[baseline]}" -v a="${med[awk]}" -v n="${med[null]}" 'BEGIN {
    printf "prixfer / cat:       %6.2f   (goal: at most 3)\n", p / c
    printf "prixfer / copy_loop: %6.2f\n", p / l
    printf "baseline / prixfer:  %6.2f   (goal: at least 20)\n", b / p
    printf "mawk / prixfer:      %6.2f\n", a / p
    printf "null / file:         %6.2f   (goal: at most 1.15)\n", n / p
}'
echo
if [[ -x /usr/bin/time ]]; then
    echo "peak resident memory of prixfer (/usr/bin/time -v, largest of 3 runs):"
    echo "  at 1,000 lines:      ${rss_small} KB"
    echo "  at 1,000,000 lines:  ${rss_large} KB"
    echo "  at 10,000,000 lines: ${rss_huge} KB   (goal: at most 4096 KB, the same at all three)"
else
    echo "peak resident memory: skipped, /usr/bin/time is not installed (Debian package time)"
fi
echo
echo "outputs:"
printf '%s' "$check"
exit "$status"
