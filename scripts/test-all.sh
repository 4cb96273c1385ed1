#!/usr/bin/env bash
# The stages of `make test`, in order, once its tools are there: each runs
# whatever an earlier one gave, unless it needs what a failed one was to
# make (the cross and Windows stages compare their program with the default
# build's, and are skipped without it). Then a summary, one line for each
# stage with its result and its time, and last the line
#
#   N passed, N failed, N skipped
#
# over the stages. Fails when any stage failed.
#
#   MAKE=make bash scripts/test-all.sh [JOBS [FUZZ_SECONDS]]
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
trap 'exit 130' INT
trap 'exit 143' TERM

jobs=${1:-$(nproc 2>/dev/null || echo 2)}
fuzz_seconds=${2:-30}
make=${MAKE:-make}

names=()
results=()
times=()
built=no

# The default build alone, then its tests: the build is what the stages
# after it need, and a failed test does not take it from them.
stage_check() {
    "$make" --no-print-directory build JOBS="$jobs" || return 1
    built=yes
    "$make" --no-print-directory check JOBS="$jobs"
}

stage_plain() { "$make" --no-print-directory test-plain JOBS="$jobs"; }
stage_windows() { "$make" --no-print-directory test-windows JOBS="$jobs"; }
stage_x86cpus() { "$make" --no-print-directory test-x86-cpus JOBS="$jobs"; }
stage_aarch64() { "$make" --no-print-directory test-aarch64 JOBS="$jobs"; }
stage_s390x() { "$make" --no-print-directory test-s390x JOBS="$jobs"; }
stage_asan() { "$make" --no-print-directory test-asan JOBS="$jobs"; }
# 77: clang cannot link a fuzz target here, and nothing was fuzzed.
stage_fuzz() { FUZZ_JOBS=$jobs bash fuzz/run.sh "$fuzz_seconds" --if-available; }

# NAME [NEEDS]: NEEDS "build" for a stage that needs the default build.
stages=("check" "plain" "windows build" "x86cpus build" "aarch64 build" "s390x build" "asan" "fuzz")

duration() {
    local s=$1
    if [ "$s" -ge 60 ]; then
        printf '%d min %02d s' $((s / 60)) $((s % 60))
    else
        printf '%d s' "$s"
    fi
}

n=0
for entry in "${stages[@]}"; do
    read -r name needs <<<"$entry"
    n=$((n + 1))
    echo
    echo "=== make test: stage $n of ${#stages[@]}, $name ==="
    names+=("$name")
    if [ "${needs:-}" = build ] && [ "$built" != yes ]; then
        echo "=== make test: $name skipped: it needs the default build, which failed ==="
        results+=("skipped (the default build failed)")
        times+=("")
        continue
    fi
    start=$SECONDS
    "stage_$name"
    status=$?
    times+=("$(duration $((SECONDS - start)))")
    case $status in
    0) results+=("passed") ;;
    77) results+=("skipped") ;;
    *) results+=("failed") ;;
    esac
    echo "=== make test: $name ${results[-1]} (${times[-1]}) ==="
done

passed=0
failed=0
skipped=0
echo
echo "=== make test: summary ==="
for i in "${!names[@]}"; do
    printf '%-8s %-8s %s\n' "${names[$i]}" "${results[$i]%% *}" \
        "${times[$i]:-${results[$i]#skipped }}"
    case ${results[$i]} in
    passed) passed=$((passed + 1)) ;;
    failed) failed=$((failed + 1)) ;;
    *) skipped=$((skipped + 1)) ;;
    esac
done
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
