#!/usr/bin/env bash
# Builds and tests the program as packagers and other machines build it:
# plain CMake, no preset, warnings not errors (the default), in the build
# types Debug, Release, RelWithDebInfo and None (with Debian's
# dpkg-buildflags, as a Debian package build passes them), each with g++
# and with clang; g++ held to the scalar twins and to SSE2 (PRIXFER_SIMD);
# then a configure and build without the tests while GoogleTest and Google
# Benchmark are out of CMake's sight, and a configure with the tests that
# must stop there, saying how to do without them.
#
#   bash scripts/test-plain.sh [JOBS]
#
# Build trees and logs in build-plain/. Fails at the first configure,
# build or test that fails, and at any compiler warning.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${1:-$(nproc 2>/dev/null || echo 2)}
root=build-plain
mkdir -p "$root"

# plain NAME CXX BUILD_TYPE [CMAKE ARGUMENTS...]
plain() {
    local name=$1 cxx=$2 type=$3 dir=$root/$1 start=$SECONDS
    shift 3
    rm -rf "$dir"
    CXX=$cxx cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" "$@" >"$root/$name.log" 2>&1 ||
        { cat "$root/$name.log"; echo "plain: $name: configure FAILED" >&2; return 1; }
    cmake --build "$dir" -j "$jobs" >>"$root/$name.log" 2>&1 ||
        { cat "$root/$name.log"; echo "plain: $name: build FAILED" >&2; return 1; }
    if grep -q 'warning:' "$root/$name.log"; then
        grep -A4 'warning:' "$root/$name.log" | head -n 40
        echo "plain: $name: the build warns" >&2
        return 1
    fi
    # ctest as CMake 3.16 runs it: in the build tree, and a run that finds
    # no test is no success.
    if [ -d "$dir/tests" ]; then
        (cd "$dir" && ctest -j "$jobs" --output-on-failure) >>"$root/$name.log" 2>&1 ||
            { tail -n 60 "$root/$name.log"; echo "plain: $name: ctest FAILED" >&2; return 1; }
        grep -Eq 'tests? failed out of [1-9]' "$root/$name.log" ||
            { tail -n 20 "$root/$name.log"; echo "plain: $name: ctest ran no test" >&2; return 1; }
    fi
    local tests
    tests=$(grep -Eo '[0-9]+ tests? failed out of [0-9]+' "$root/$name.log" | tail -n 1) || tests="no tests"
    echo "plain: $name: ok ($((SECONDS - start)) s; $tests)"
}

# Debian's flags for a package build: CPPFLAGS go with the compiler flags,
# as debhelper passes them to CMake.
if command -v dpkg-buildflags >/dev/null; then
    deb_cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
    deb_ldflags=$(dpkg-buildflags --get LDFLAGS)
else
    echo "plain: no dpkg-buildflags (package dpkg-dev); the None build uses Debian 12's flags"
    deb_cxxflags="-g -O2 -fstack-protector-strong -Wformat -Werror=format-security -Wdate-time -D_FORTIFY_SOURCE=2"
    deb_ldflags="-Wl,-z,relro"
fi

plain gcc-debug g++ Debug
plain gcc-release g++ Release
plain gcc-relwithdebinfo g++ RelWithDebInfo
CXXFLAGS=$deb_cxxflags LDFLAGS=$deb_ldflags plain gcc-none-dpkg g++ None
if command -v clang++ >/dev/null; then
    plain clang-debug clang++ Debug
    plain clang-release clang++ Release
    plain clang-relwithdebinfo clang++ RelWithDebInfo
    CXXFLAGS=$deb_cxxflags LDFLAGS=$deb_ldflags plain clang-none-dpkg clang++ None
else
    echo "plain: SKIPPED the clang builds: no clang++"
fi
# The scalar twins of the vector code, on every machine, also where the
# compiler targets SSE2 (src/platform/simd/level.h); and a build held to SSE2,
# without the copy for AVX-512 that the default chooses at run time.
plain gcc-release-scalar g++ Release -DPRIXFER_SIMD=scalar
plain gcc-release-sse2 g++ Release -DPRIXFER_SIMD=sse2
# No test library needed without the tests (and none found if asked for).
plain no-tests g++ Release -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
if grep -qE '^(GTest|benchmark)_DIR' "$root/no-tests/CMakeCache.txt"; then
    echo "plain: no-tests: the configure looked for a test library" >&2
    exit 1
fi
"$root/no-tests/prixfer" >/dev/null 2>&1 || [ $? -eq 1 ] ||
    { echo "plain: no-tests: the program does not run" >&2; exit 1; }
# Without GoogleTest, a configure with the tests stops, saying how to build
# without them.
rm -rf "$root/no-gtest"
if cmake -S . -B "$root/no-gtest" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$root/no-gtest.log" 2>&1 ||
    ! grep -q -- '-DBUILD_TESTING=OFF' "$root/no-gtest.log"; then
    cat "$root/no-gtest.log"
    echo "plain: no-gtest: the configure without GoogleTest does not say how to build without the tests" >&2
    exit 1
fi
echo "plain: no-gtest: ok (the configure stops and names -DBUILD_TESTING=OFF)"
echo "plain: all builds passed"
