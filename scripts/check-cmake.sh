#!/usr/bin/env bash
# Stops a make target that uses the presets of CMakePresets.json where the
# cmake on PATH is older than they need (the presets' cmakeMinimumRequired),
# or missing, saying what is needed and what works without them; an older
# CMake would fail on the presets with a message that names none of this.
#
#   bash scripts/check-cmake.sh TARGET [--unless-missing]
#
# TARGET is the make target, for the message. With --unless-missing a
# missing cmake passes (make test installs one before it checks again).
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:-check}
unless_missing=${2:-}

# The version that the presets ask for, from CMakePresets.json itself.
need=$(tr -d ' \n' <CMakePresets.json |
    sed -n 's/.*"cmakeMinimumRequired":{"major":\([0-9]*\),"minor":\([0-9]*\).*/\1.\2/p')
[ -n "$need" ] || need=3.25

if ! command -v cmake >/dev/null; then
    [ "$unless_missing" = --unless-missing ] && exit 0
    have="there is no cmake on PATH"
else
    version=$(cmake --version 2>/dev/null | sed -n '1s/^cmake version \([0-9][0-9.]*\).*/\1/p') || true
    if [ -n "$version" ] &&
        [ "$(printf '%s\n' "$need" "$version" | sort -V | head -n 1)" = "$need" ]; then
        exit 0
    fi
    have="this cmake is ${version:-of an unknown version} ($(command -v cmake))"
fi
cat >&2 <<EOF
make $target uses the presets of CMakePresets.json, which need CMake $need or later;
$have.
Install CMake $need or later, or build without the presets, for which CMake 3.16
is enough: make run, make install, make deb and make zip, or the plain build
with its tests (CONTRIBUTING.md, "Plain builds"):

    cmake -S . -B b -DCMAKE_BUILD_TYPE=Release && cmake --build b && (cd b && ctest)
EOF
exit 1
