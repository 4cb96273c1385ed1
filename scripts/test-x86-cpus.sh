#!/usr/bin/env bash
# The default build on x86-64 processors without AVX-512, under qemu-user:
# Haswell (AVX2, BMI2), Skylake-Client (the same, newer) and the baseline
# x86-64 processor (qemu64, SSE2 only). qemu emulates no AVX-512, so each
# of them must choose the SSE2 level by the features that cpuid reports,
# and run it: the level tests, the kernels' tests and the block path's
# tests, then the program on the same inputs as the native run, byte for
# byte (tests/same_bytes.sh). A choice that took AVX-512 without all of
# its features would die there of an illegal instruction.
#
#   bash scripts/test-x86-cpus.sh
#
# Exit status 77 (skipped) off x86-64 or without qemu-x86_64.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

if [ "$(uname -m)" != x86_64 ] || ! command -v qemu-x86_64 >/dev/null; then
    echo "test-x86-cpus: needs an x86-64 machine with qemu-x86_64 (Debian package qemu-user); skipped"
    exit 77
fi
for program in build/prixfer build/tests/unit_tests build/tests/fake_host_tests; do
    if [ ! -x "$program" ]; then
        echo "test-x86-cpus: no $program: build the default preset first (make build)" >&2
        exit 1
    fi
done

failed=0
for cpu in Haswell Skylake-Client qemu64; do
    echo "--- $cpu"
    if ! bash tests/qemu_cpu.sh "$cpu" build/tests/unit_tests --gtest_brief=1 \
        --gtest_filter='SimdLevel.*:*Kernels*:ScanLineNumbers.*:ScanPlainLine.*'; then
        echo "test-x86-cpus: the level and kernel tests failed on $cpu" >&2
        failed=1
    fi
    if ! bash tests/qemu_cpu.sh "$cpu" build/tests/fake_host_tests --gtest_brief=1 \
        --gtest_filter='BlockPath.*'; then
        echo "test-x86-cpus: the block path's tests failed on $cpu" >&2
        failed=1
    fi
    if ! bash tests/same_bytes.sh "$PWD/build/prixfer" bash "$PWD/tests/qemu_cpu.sh" "$cpu" \
        "$PWD/build/prixfer"; then
        echo "test-x86-cpus: the program on $cpu differs from the native run" >&2
        failed=1
    fi
done
exit "$failed"
