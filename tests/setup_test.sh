#!/usr/bin/env bash
# Checks the set-up around the program: that its version is one, that the
# make targets stop with the project's own message where a tool is missing
# or too old, and that the end-to-end tests run whichever program
# PRIXFER_BIN names.
#
#   setup_test.sh version|summary|deps-offline|old-cmake|e2e-program BUILD_DIR SOURCE_DIR [VERSION]
#
# version: VERSION, the project's, is the version of the banner in
#   src/convert/messages.h, of the banner the tests expect (tests/support/texts.h),
#   of the top entry of CHANGELOG.md and of the Debian changelog made of it,
#   of the manual page's header (made from the project's) and of every
#   banner that README.md shows; and the configure of a copy of the tree
#   stops where one of the first four is changed alone, and takes a Debian
#   revision of the top entry into the package's version.
# summary: scripts/test-all.sh, the stages of make test, over a stand-in
#   make and fuzz/run.sh that fail or skip where a case says: every stage
#   runs unless it needs the default build and that failed, the summary
#   has a line for each stage and ends with the counts, and the status is
#   1 when a stage failed, else 0.
# deps-offline: scripts/install-test-deps.sh, when apt-get cannot fetch
#   (a stand-in apt-get on PATH answers as it does without a network),
#   names the packages it could not install and stops with its own
#   message, not with apt-get's status.
# old-cmake: every make target that uses the presets, with a cmake older
#   than they need on PATH, stops before it runs cmake, saying what is
#   needed and pointing at the plain build, while a bare make builds the
#   program alone without them; scripts/check-cmake.sh passes a new enough
#   cmake, and tells a missing one.
# e2e-program: the end-to-end tests run the program that PRIXFER_BIN
#   names: a copy of the built one passes, something else fails them; a
#   relative path is taken from the directory they start in and a bare
#   name from PATH, and a name that PATH does not hold fails them.
#
# A check that cannot be made here is skipped with a line (status 77).
# Nothing outside this test's own directory is written: the stand-ins
# record what they were asked, and the real apt-get is never reached.
set -euo pipefail

mode=$1
build=$(cd "$2" && pwd)
source=$(cd "$3" && pwd)
version=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Not the make that may have started this test: its jobs are its own.
unset MAKEFLAGS MFLAGS MAKELEVEL

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# stand_in NAME SCRIPT: a program NAME in $work/bin that runs SCRIPT.
stand_in() {
    mkdir -p "$work/bin"
    printf '#!/usr/bin/env bash\n%s\n' "$2" >"$work/bin/$1"
    chmod +x "$work/bin/$1"
}

case $mode in
version)
    [ -n "$version" ] || fail "no version given"
    # FILE WHAT PATTERN [NAME]: the versions that FILE (NAME in messages)
    # gives for WHAT, where PATTERN matches, must be the one version.
    found=""
    check() {
        local file=$1 what=$2 pattern=$3 shown=${4:-$1} versions
        versions=$(grep -Eo "$pattern" "$file" | grep -Eo '[0-9]+(\.[0-9]+)+' | sort -u) || true
        [ -n "$versions" ] || fail "$shown shows no version of $what"
        found+="  $versions  $what ($shown)"$'\n'
        [ "$versions" = "$version" ] || bad+="$shown ($what): $(echo $versions)"$'\n'
    }
    bad=""
    check "$source/src/convert/messages.h" "the banner" 'PRIXFER [0-9]+(\.[0-9]+)+'
    check "$source/tests/support/texts.h" "the banner the tests expect" 'PRIXFER [0-9]+(\.[0-9]+)+'
    # The top entry's version, without a Debian revision.
    grep -m 1 '^## ' "$source/CHANGELOG.md" | sed 's/-[^ ]*//' >"$work/changelog-top"
    check "$work/changelog-top" "its top entry" '^## [0-9]+(\.[0-9]+)+ ' "$source/CHANGELOG.md"
    head -n 1 "$build/changelog" >"$work/debian-top"
    check "$work/debian-top" "the Debian changelog's top entry" '^prixfer \([0-9]+(\.[0-9]+)+[)-]' \
        "$build/changelog"
    check "$build/prixfer.1" "the manual page's header" '^\.TH .*"PRIXFER [0-9]+(\.[0-9]+)+"'
    check "$source/README.md" "the banners shown" 'PRIXFER [0-9]+(\.[0-9]+)+'
    if [ -n "$bad" ]; then
        echo "The project's version, $version (CMakeLists.txt), is not the one of:" >&2
        echo -n "$bad" >&2
        fail "one version everywhere: change them together (a new version also wants its changelog entry)"
    fi
    # The configure itself stops where the project's version, the banner,
    # the changelog's top entry or the manual page's differ, so that no
    # build makes a package of two versions: each changed alone in a copy
    # of the tree that the build reads. And it takes a Debian revision, a
    # change of the packaging alone, into the package's version.
    other=$version.1
    tree=$work/tree
    # FILE | SED | the stop's words, or "ok"
    cases=(
        "CMakeLists.txt|s/^project(prixfer VERSION [0-9.]*/project(prixfer VERSION $other/|$other  project(prixfer VERSION"
        "src/convert/messages.h|s/PRIXFER [0-9.]*  /PRIXFER $other  /|$other  the banner"
        "CHANGELOG.md|0,/^## [0-9.]* /s//## $other /|$other  the top entry of CHANGELOG.md"
        "man/prixfer.1.in|s/\"PRIXFER @PROJECT_VERSION@\"/\"PRIXFER $other\"/|$other  the manual page's header"
        "CHANGELOG.md|0,/^## [0-9.]* (\(.*\))$/s//## $version \1/|an entry's heading is"
        "CHANGELOG.md|0,/^## /s//## $version-2 (2027-01-03)\n\n- The package alone.\n\n&/|ok"
    )
    for case in "${cases[@]}"; do
        IFS='|' read -r file edit expected <<<"$case"
        rm -rf "$tree"
        mkdir "$tree"
        cp -r "$source/CMakeLists.txt" "$source/CHANGELOG.md" "$source/LICENSE" "$source/README.md" \
            "$source/cmake" "$source/man" "$source/packaging" "$source/src" "$source/examples" "$tree/"
        sed -i "$edit" "$tree/$file"
        cmp -s "$source/$file" "$tree/$file" && fail "the case's edit of $file changed nothing: $edit"
        status=0
        cmake -S "$tree" -B "$tree/build" -DBUILD_TESTING=OFF >"$work/configure.log" 2>&1 || status=$?
        if [ "$expected" = ok ]; then
            [ "$status" -eq 0 ] || fail "with $file edited ($edit), the configure failed: $(cat "$work/configure.log")"
        else
            [ "$status" -ne 0 ] || fail "with $file alone edited ($edit), the configure passed"
            grep -qF -- "$expected" "$work/configure.log" ||
                fail "with $file edited ($edit), the configure did not say \"$expected\": $(cat "$work/configure.log")"
        fi
    done
    # The last case, a Debian revision: the package's version and its
    # changelog's top entry carry it, and the page and the packages take
    # its date.
    [ "$(head -n 1 "$tree/build/changelog")" = "prixfer ($version-2) unstable; urgency=medium" ] ||
        fail "the Debian changelog begins: $(head -n 1 "$tree/build/changelog")"
    grep -qx 'set(CPACK_DEBIAN_PACKAGE_RELEASE "2")' "$tree/build/CPackConfig.cmake" ||
        fail "the package does not carry the revision 2"
    grep -qx "set(CPACK_PRIXFER_SOURCE_DATE_EPOCH \"$(date -u -d '2027-01-03 12:00' +%s)\")" \
        "$tree/build/CPackConfig.cmake" || fail "the packages are not dated at the new entry"
    head -n 1 "$tree/build/prixfer.1" | grep -q '^\.TH PRIXFER 1 "2027-01-03" ' ||
        fail "the manual page is not dated at the new entry: $(head -n 1 "$tree/build/prixfer.1")"
    grep -q "^ -- .*  Sun, 03 Jan 2027 12:00:00 +0000$" "$tree/build/changelog" ||
        fail "the new entry's trailer: $(grep '^ -- ' "$tree/build/changelog")"
    echo -n "$found"
    ;;
summary)
    mkdir -p "$work/tree/scripts" "$work/tree/fuzz"
    cp "$source/scripts/test-all.sh" "$work/tree/scripts/"
    # Fails the targets named in FAIL, and records those it was asked for.
    stand_in make "echo \"\$2\" >>'$work/made'; case \" \$FAIL \" in *\" \$2 \"*) exit 2 ;; esac"
    printf '#!/usr/bin/env bash\necho fuzz >>"%s"\nexit "${FUZZ_STATUS:-0}"\n' "$work/made" \
        >"$work/tree/fuzz/run.sh"
    # FAIL | FUZZ_STATUS | status | the summary's lines | what was run
    cases=(
        "|0|0|check passed:plain passed:windows passed:x86cpus passed:aarch64 passed:s390x passed:asan passed:fuzz passed|8 passed, 0 failed, 0 skipped|build check test-plain test-windows test-x86-cpus test-aarch64 test-s390x test-asan fuzz"
        "build|0|1|check failed:plain passed:windows skipped:x86cpus skipped:aarch64 skipped:s390x skipped:asan passed:fuzz passed|3 passed, 1 failed, 4 skipped|build test-plain test-asan fuzz"
        "check test-plain|0|1|check failed:plain failed:windows passed:x86cpus passed:aarch64 passed:s390x passed:asan passed:fuzz passed|6 passed, 2 failed, 0 skipped|build check test-plain test-windows test-x86-cpus test-aarch64 test-s390x test-asan fuzz"
        "test-s390x|77|1|check passed:plain passed:windows passed:x86cpus passed:aarch64 passed:s390x failed:asan passed:fuzz skipped|6 passed, 1 failed, 1 skipped|build check test-plain test-windows test-x86-cpus test-aarch64 test-s390x test-asan fuzz"
    )
    for case in "${cases[@]}"; do
        IFS='|' read -r fail fuzz_status expected lines counts made <<<"$case"
        rm -f "$work/made"
        status=0
        FAIL=$fail FUZZ_STATUS=$fuzz_status MAKE=$work/bin/make bash "$work/tree/scripts/test-all.sh" 3 1 \
            >"$work/out" 2>&1 </dev/null || status=$?
        [ "$status" -eq "$expected" ] || fail "with $fail failing, make test ended with $status"
        summary=$(sed -n '/^=== make test: summary ===$/,$p' "$work/out" | tail -n +2)
        got=$(head -n -1 <<<"$summary" | awk '{ printf "%s%s %s", (NR > 1 ? ":" : ""), $1, $2 }')
        [ "$got" = "$lines" ] || fail "with $fail failing, the summary is:"$'\n'"$summary"
        [ "$(tail -n 1 "$work/out")" = "$counts" ] ||
            fail "with $fail failing, the last line is: $(tail -n 1 "$work/out")"
        [ "$(tr '\n' ' ' <"$work/made" | sed 's/ $//')" = "$made" ] ||
            fail "with $fail failing, the stages run were: $(tr '\n' ' ' <"$work/made")"
    done
    ;;
deps-offline)
    [ -f /etc/debian_version ] || {
        echo "deps-offline: SKIPPED: scripts/install-test-deps.sh installs only on Debian"
        exit 77
    }
    # The script and the tool table, with one tool more that no machine has.
    mkdir -p "$work/tree/scripts" "$work/tree/cmake"
    cp "$source/scripts/install-test-deps.sh" "$work/tree/scripts/"
    sed 's/^set(prixfer_tools$/&\n    "prixfer-absent-tool|prixfer-absent-package|program|prixfer-absent-tool|"/' \
        "$source/cmake/tools.cmake" >"$work/tree/cmake/tools.cmake"
    grep -q prixfer-absent-package "$work/tree/cmake/tools.cmake" || fail "no row added to tools.cmake"
    stand_in id '[ "${1:-}" = -u ] && echo 0 || exec /usr/bin/id "$@"'
    # How apt-get fails without a network: at the update, or, with the
    # package lists of an earlier update, at the download.
    for fails_at in update install; do
        stand_in apt-get "echo \"\$*\" >>'$work/apt-get.log'
case \$1 in
update)
    echo \"Err:1 http://deb.debian.org/debian bookworm InRelease\"
    echo \"  Temporary failure resolving 'deb.debian.org'\"
    [ $fails_at = update ] && { echo 'E: Failed to fetch the package lists' >&2; exit 100; }
    echo 'W: Some index files failed to download.' >&2
    exit 0 ;;
*)
    echo \"E: Failed to fetch http://deb.debian.org/debian/pool/main/p/prixfer-absent-package.deb  Temporary failure resolving 'deb.debian.org'\" >&2
    exit 100 ;;
esac"
        rm -f "$work/apt-get.log"
        status=0
        PATH=$work/bin:$PATH bash "$work/tree/scripts/install-test-deps.sh" \
            >"$work/out" 2>"$work/err" </dev/null || status=$?
        [ "$status" -eq 1 ] || fail "failing at apt-get $fails_at, the script ended with $status"
        grep -q "^install .*prixfer-absent-package" "$work/apt-get.log" || [ $fails_at = update ] ||
            fail "apt-get was not asked for the missing package: $(cat "$work/apt-get.log")"
        grep -q "could not install.*prixfer-absent-package" "$work/err" ||
            fail "failing at apt-get $fails_at, the script did not name the package it could not install: $(cat "$work/err")"
        grep -q "make test again" "$work/err" ||
            fail "failing at apt-get $fails_at, the script did not say what to do: $(cat "$work/err")"
    done
    ;;
old-cmake)
    stand_in cmake "if [ \"\${1:-}\" = --version ]; then echo \"cmake version \${FAKE_CMAKE_VERSION:-3.18.4}\"; exit 0; fi
echo \"\$*\" >>'$work/calls'; exit 1"
    stand_in apt-get "echo \"apt-get \$*\" >>'$work/calls'; exit 1"
    for target in build check test test-asan test-windows test-x86-cpus test-aarch64 test-s390x fuzz \
        test-big sweep sweep-print-close sweep-exact-float sweep-close-text; do
        status=0
        PATH=$work/bin:$PATH make -C "$source" --no-print-directory "$target" JOBS=1 \
            >"$work/out" 2>"$work/err" </dev/null || status=$?
        [ "$status" -ne 0 ] || fail "make $target passed with CMake 3.18"
        [ ! -s "$work/calls" ] || fail "make $target went on with CMake 3.18: $(cat "$work/calls")"
        for text in "make $target uses the presets" "CMake 3.25 or later" "this cmake is 3.18.4" \
            "cmake -S . -B b"; do
            grep -qF "$text" "$work/err" ||
                fail "make $target with CMake 3.18 does not say \"$text\": $(cat "$work/err")"
        done
    done
    # A bare make builds the program alone with plain commands, which that
    # cmake knows: no preset, no tests and so no GoogleTest.
    rm -f "$work/calls"
    PATH=$work/bin:$PATH make -C "$source" --no-print-directory JOBS=1 >"$work/out" 2>"$work/err" </dev/null || true
    grep -q -- "-DBUILD_TESTING=OFF" "$work/calls" ||
        fail "a bare make did not build the program alone: $(cat "$work/calls" "$work/err")"
    ! grep -q -- "--preset" "$work/calls" || fail "a bare make used the presets: $(cat "$work/calls")"
    ! grep -q "uses the presets" "$work/err" || fail "a bare make stopped for the presets: $(cat "$work/err")"
    # Against scripts/check-cmake.sh alone: the version, and the answer.
    for case in "3.25.0 0" "3.25.1 0" "3.100.2 0" "4.0.0 0" "3.24.9 1" "3.3.0 1"; do
        read -r have expected <<<"$case"
        status=0
        FAKE_CMAKE_VERSION=$have PATH=$work/bin:$PATH bash "$source/scripts/check-cmake.sh" check \
            >/dev/null 2>&1 || status=$?
        [ "$status" -eq "$expected" ] || fail "scripts/check-cmake.sh ended with $status for CMake $have"
    done
    # No cmake at all: PATH with only what the script itself runs.
    mkdir "$work/bare"
    for tool in bash tr sed sort head cat dirname; do
        ln -s "$(command -v $tool)" "$work/bare/$tool"
    done
    status=0
    PATH=$work/bare "$work/bare/bash" "$source/scripts/check-cmake.sh" check 2>"$work/err" || status=$?
    [ "$status" -eq 1 ] && grep -q "there is no cmake" "$work/err" ||
        fail "without cmake, scripts/check-cmake.sh ended with $status: $(cat "$work/err")"
    PATH=$work/bare "$work/bare/bash" "$source/scripts/check-cmake.sh" test --unless-missing ||
        fail "without cmake, scripts/check-cmake.sh --unless-missing failed"
    ;;
e2e-program)
    tests=$build/tests/e2e_tests
    [ -x "$tests" ] || fail "no $tests"
    mkdir "$work/elsewhere"
    cp "$build/prixfer" "$work/elsewhere/prixfer"
    stand_in not-prixfer 'echo "not the program"'
    filter='--gtest_filter=RunEnds.*:Conversion.SingleLines'
    PRIXFER_BIN=$work/elsewhere/prixfer "$tests" "$filter" >"$work/copy.log" 2>&1 ||
        fail "the e2e tests fail on a copy of the program: $(tail -n 30 "$work/copy.log")"
    grep -q "PRIXFER_BIN: the end-to-end tests run $work/elsewhere/prixfer" "$work/copy.log" ||
        fail "the e2e tests do not say which program they run: $(head -n 5 "$work/copy.log")"
    if PRIXFER_BIN=$work/bin/not-prixfer "$tests" "$filter" >"$work/other.log" 2>&1; then
        fail "the e2e tests pass on a program that is not prixfer: PRIXFER_BIN is not used"
    fi
    # A relative path, from the directory the tests start in, and a name on
    # PATH run the same copy, resolved once and said so; a name that PATH
    # does not hold fails, saying why. The tests run from $work.
    here=$(cd "$work" && pwd -P)
    # PRIXFER_BIN | PATH before the usual | passes | the words said
    cases=(
        "elsewhere/prixfer||yes|run $here/elsewhere/prixfer (PRIXFER_BIN=elsewhere/prixfer)"
        "./elsewhere/../elsewhere/prixfer||yes|run $here/./elsewhere/../elsewhere/prixfer"
        "prixfer|$here/elsewhere|yes|run $here/elsewhere/prixfer (PRIXFER_BIN=prixfer)"
        "prixfer-on-no-path|$here/elsewhere|no|PRIXFER_BIN=prixfer-on-no-path names no program"
    )
    for case in "${cases[@]}"; do
        IFS='|' read -r named before passes words <<<"$case"
        status=0
        (cd "$work" && PATH=${before:+$before:}$PATH PRIXFER_BIN=$named "$tests" "$filter") \
            >"$work/named.log" 2>&1 || status=$?
        if [ "$passes" = yes ]; then
            [ "$status" -eq 0 ] || fail "PRIXFER_BIN=$named: the e2e tests failed: $(tail -n 30 "$work/named.log")"
        else
            [ "$status" -ne 0 ] || fail "PRIXFER_BIN=$named: the e2e tests passed"
        fi
        grep -qF "$words" "$work/named.log" ||
            fail "PRIXFER_BIN=$named: the e2e tests do not say \"$words\": $(head -n 5 "$work/named.log")"
    done
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "$mode: ok"
