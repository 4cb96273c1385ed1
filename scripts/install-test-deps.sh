#!/usr/bin/env bash
# Installs what `make test` needs when it is missing: the compilers, the
# test libraries, the Windows and cross tool chains with wine and qemu-user, and the tools of the
# package checks. On Debian as root it installs them with apt-get; else it
# names the missing packages and fails.
#
#   bash scripts/install-test-deps.sh
set -euo pipefail

need=()
# have PACKAGE TEST...: PACKAGE is needed unless the test command succeeds.
have() {
    local package=$1
    shift
    "$@" >/dev/null 2>&1 || need+=("$package")
}
on_path() { command -v "$1"; }

# The build, the unit and end-to-end tests.
have cmake on_path cmake
have g++ on_path g++
have make on_path make
have libgtest-dev test -f /usr/include/gtest/gtest.h
# The plain builds with clang, and the fuzz targets (libFuzzer's runtime).
have clang on_path clang++
have libclang-rt-14-dev compgen -G '/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a'
# The Windows build and its tests under wine; GoogleTest's sources for it.
have g++-mingw-w64-x86-64 on_path x86_64-w64-mingw32-g++-posix
have wine64 test -x /usr/lib/wine/wine64
have googletest test -f /usr/src/googletest/googletest/CMakeLists.txt
# The package and manual page tests.
have man-db on_path man
have dpkg-dev on_path dpkg-shlibdeps
have lintian on_path lintian
# The cross builds (aarch64, s390x) and their tests under qemu-user.
have g++-aarch64-linux-gnu on_path aarch64-linux-gnu-g++
have g++-s390x-linux-gnu on_path s390x-linux-gnu-g++
have qemu-user test -x /usr/bin/qemu-aarch64 -a -x /usr/bin/qemu-s390x

if [ ${#need[@]} -eq 0 ]; then
    exit 0
fi
if ! command -v apt-get >/dev/null || [ ! -f /etc/debian_version ]; then
    echo "The tests need these Debian packages, or what they hold: ${need[*]}" >&2
    echo "This is not a Debian system: install the equivalents, then run make test again." >&2
    exit 1
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "The tests need these packages: ${need[*]}" >&2
    echo "Install them as root (apt-get install ${need[*]}), then run make test again." >&2
    exit 1
fi
echo "Installing ${need[*]} ..."
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${need[@]}"
