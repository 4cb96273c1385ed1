#!/usr/bin/env bash
# Builds the fuzz targets with the fuzz preset and runs each of them for
# the given number of seconds, as many at once as there are processors.
#
#   bash fuzz/run.sh SECONDS [--if-available]
#
# Each target starts from its seeds in fuzz/corpus/<target>/ and from what
# earlier runs found, kept in build-fuzz/corpus/<target>/; its log goes to
# $FUZZ_LOG_DIR/<target>.log (build-fuzz/logs by default), and an input
# that breaks a property or crashes to build-fuzz/artifacts/. With
# --if-available, a machine without clang's fuzzer runtime skips the run
# with a message instead of failing.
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
        exit 0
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
mkdir -p "$logs" "$build/artifacts"
echo "fuzz: running $(echo "$targets" | wc -w) targets for ${seconds} s each, at most $jobs at a time;" \
    "logs in $logs/"

run_one() {
    local t=$1 seeds=fuzz/corpus/${1%_fuzz}
    mkdir -p "$build/corpus/$t"
    # -timeout: an input that takes more than 10 s counts as a hang.
    "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$t-" "$build/corpus/$t" "$seeds" \
        >"$logs/$t.log" 2>&1
}
export -f run_one
export build logs seconds
failed=0
echo "$targets" | xargs -P "$jobs" -I{} bash -c 'run_one {}' || failed=1

# What each target did: its last status line and how long it ran.
passed=0
broken=0
for t in $targets; do
    log=$logs/$t.log
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    if [ -n "$done_line" ] && ! grep -qE '^(==[0-9]+==ERROR|\*\*\* property broken|SUMMARY:)' "$log"; then
        cov=$(echo "$done_line" | grep -oE 'cov: [0-9]+ ft: [0-9]+')
        echo "fuzz: $t: ok, ${runs:-?} runs in ${seconds} s, $cov"
        passed=$((passed + 1))
    else
        failed=1
        broken=$((broken + 1))
        echo "fuzz: $t: FAILED; from $log:"
        grep -E -A6 '^(\*\*\* property broken|==[0-9]+==ERROR)' "$log" | head -n 30 | sed 's/^/    /'
        grep -E '^(SUMMARY|artifact_prefix|Base64)' "$log" | sed 's/^/    /'
        ls "$build/artifacts/$t-"* 2>/dev/null | sed 's/^/    input: /' || true
    fi
done
echo "fuzz: $passed passed, $broken failed"
exit $failed
