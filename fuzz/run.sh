#!/usr/bin/env bash
# Builds the fuzz targets with the fuzz preset and runs each of them twice,
# as many runs at once as there are processors (or FUZZ_JOBS):
#
#   bash fuzz/run.sh SECONDS [--if-available]
#
# - seeded, for SECONDS: from its seeds in fuzz/corpus/<target>/ and from
#   what earlier runs found, kept in build-fuzz/corpus/<target>/; log in
#   $FUZZ_LOG_DIR/<target>.log (build-fuzz/logs by default);
# - empty, for a third of SECONDS (at least 1): from an empty corpus, as
#   continuous-fuzzing services also start a target, which it must be able
#   to grow on its own; what it finds is dropped; log in
#   $FUZZ_LOG_DIR/<target>.empty.log.
#
# An input that breaks a property or crashes goes to build-fuzz/artifacts/.
# With --if-available, a machine without clang's fuzzer runtime skips the
# run with a message instead of failing, and ends with status 77, which
# make test counts as a skipped stage.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: fuzz/run.sh SECONDS [--if-available]}
if_available=${2:-}
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
build=build-fuzz
logs=${FUZZ_LOG_DIR:-$build/logs}

# The runtime is there when a trivial target links.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
    >"$probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" \
    >"$probe/log" 2>&1; then
    if [ "$if_available" = --if-available ]; then
        echo "fuzz: SKIPPED: clang++ cannot link a libFuzzer target here (no clang or no" \
            "fuzzer runtime); the fuzz targets were not run."
        exit 77
    fi
    echo "fuzz: clang++ cannot link a libFuzzer target:" >&2
    cat "$probe/log" >&2
    exit 1
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target fuzz_targets

targets=$(find "$build/fuzz" -maxdepth 1 -name '*_fuzz' -type f -perm -u+x -printf '%f\n' | sort)
[ -n "$targets" ] || {
    echo "fuzz: no targets built in $build/fuzz" >&2
    exit 1
}
empty_seconds=$((seconds / 3 > 0 ? seconds / 3 : 1))
mkdir -p "$logs" "$build/artifacts"
echo "fuzz: running $(echo "$targets" | wc -w) targets for ${seconds} s each from their seeds and" \
    "${empty_seconds} s each from an empty corpus, at most $jobs at a time; logs in $logs/"

# run_one TARGET seeded|empty
run_one() {
    local t=$1 how=$2 corpus seeds=() time=$seconds log=$logs/$1.log
    if [ "$how" = empty ]; then
        corpus=$build/corpus-empty/$t
        rm -rf "$corpus"
        time=$empty_seconds
        log=$logs/$t.empty.log
    else
        corpus=$build/corpus/$t
        seeds=("fuzz/corpus/${t%_fuzz}")
    fi
    mkdir -p "$corpus"
    # -timeout: an input that takes more than 10 s counts as a hang.
    "$build/fuzz/$t" -max_total_time="$time" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$t-" "$corpus" "${seeds[@]}" >"$log" 2>&1
}
export -f run_one
export build logs seconds empty_seconds
failed=0
# The longer runs first, so that the short ones fill the gaps.
{
    for t in $targets; do echo "$t seeded"; done
    for t in $targets; do echo "$t empty"; done
} | xargs -P "$jobs" -L 1 bash -c 'run_one "$0" "$1"' || failed=1

# What each run did: its last status line and how long it ran.
passed=0
broken=0
for run in $(for t in $targets; do echo "$t" "$t.empty"; done); do
    log=$logs/$run.log
    t=${run%.empty}
    time=$seconds how="from its seeds"
    if [ "$run" != "$t" ]; then
        time=$empty_seconds how="from an empty corpus"
    fi
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    if [ -n "$done_line" ] && ! grep -qE '^(==[0-9]+==ERROR|\*\*\* property broken|SUMMARY:)' "$log"; then
        cov=$(echo "$done_line" | grep -oE 'cov: [0-9]+ ft: [0-9]+')
        echo "fuzz: $t $how: ok, ${runs:-?} runs in ${time} s, $cov"
        passed=$((passed + 1))
    else
        failed=1
        broken=$((broken + 1))
        echo "fuzz: $t $how: FAILED; from $log:"
        { grep -E -A6 '^(\*\*\* property broken|==[0-9]+==ERROR)' "$log" || true; } | head -n 30 |
            sed 's/^/    /'
        { grep -E '^(SUMMARY|artifact_prefix|Base64|ERROR: no interesting)' "$log" || true; } |
            sed 's/^/    /'
        ls "$build/artifacts/$t-"* 2>/dev/null | sed 's/^/    input: /' || true
    fi
done
echo "fuzz: $passed runs passed, $broken failed"
exit $failed
