#!/usr/bin/env bash
# Runs an x86-64 program under qemu-user as another x86-64 processor, with
# qemu's own warnings (the features of that processor it does not emulate)
# taken out of standard error, so that what is left is the program's.
#
#   qemu_cpu.sh CPU PROGRAM [ARG...]
set -uo pipefail
cpu=$1
shift
err=$(mktemp)
trap 'rm -f "$err"' EXIT
qemu-x86_64 -cpu "$cpu" "$@" 2>"$err"
status=$?
# sed, not grep: a last line without its line end stays without one.
sed '/^qemu-x86_64: warning: /d' "$err" >&2
exit "$status"
