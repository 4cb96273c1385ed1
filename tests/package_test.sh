#!/usr/bin/env bash
# Checks what a user installs: the install tree, the Debian package, the
# manual page and the source package.
#
#   package_test.sh install|uninstall|deb|deb-tools|deps|lintian|man|source BUILD_DIR SOURCE_DIR
#
# install: `cmake --install` puts exactly the program, the gzipped manual
#   page, the README, the copyright and the changelog under the prefix, and
#   the installed program converts the sample as the built one does.
# uninstall: what `make install` puts into a stage (cmake/install_tree.cmake),
#   `make uninstall` with the same PREFIX and DESTDIR takes away, leaving
#   no file there, and no directory that the install made, but the
#   directories that were there before in place; again, it succeeds and
#   says that nothing is left; with another PREFIX or DESTDIR, or with no
#   list of an install, it removes nothing and fails.
# deb-tools: without dpkg-shlibdeps or file on PATH, cpack stops, names the
#   package to install and makes no package, which would depend on nothing.
# deb: the package made by cpack holds those files under /usr, dated at the
#   top entry of CHANGELOG.md (or SOURCE_DATE_EPOCH), installs into a
#   scratch root with dpkg, and its program works there.
# deps: the package's Depends covers every library that its program needs
#   (its NEEDED entries, which readelf reads without running it, so that a
#   cross build's package is checked too), each through a fixed map from
#   library to Debian package, at no lower a version than the symbol
#   versions the program asks of it, and, in a cross build, which names its
#   Depends itself, at exactly that; and its Architecture is the program's.
# lintian: Debian's lintian finds no error and no warning in the package,
#   and its program is hardened: a position-independent executable with
#   full RELRO (read-only relocations, symbols bound at start) and the
#   stack protector.
# man: the page renders without a warning and has its sections.
# source: the source package that cpack makes holds exactly the files that
#   git tracks, in a folder prixfer-<version>.
#
# A test whose tools are not installed here (dpkg and dpkg-dev for the
# package, readelf, lintian, man, git) is skipped with a line that says so (status
# 77).
set -euo pipefail

mode=$1
build=$(cd "$2" && pwd)
source=$(cd "$3" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# skip_without PROGRAM PACKAGE: skips the test where PROGRAM is missing.
skip_without() {
    command -v "$1" >/dev/null && return
    echo "$mode: SKIPPED: $1 is not installed (package $2)"
    exit 77
}

# gzip -dc $1 holds exactly the file $2 of the source tree (or, for the
# manual page and the Debian changelog, of the build tree, which makes them
# from man/prixfer.1.in and CHANGELOG.md).
same_gzipped() {
    local file=$source/$2
    case $2 in prixfer.1 | changelog) file=$build/$2 ;; esac
    gzip -dc "$1" | cmp "$file" - || fail "$1 is not $2"
}

# The manual page at $1 renders at 80 columns without any warning, with
# every section a user looks for.
check_man() {
    local page=$1 text
    text=$(MANWIDTH=80 man --warnings -l "$page" 2>"$work/man.err") || fail "man -l $page"
    [ ! -s "$work/man.err" ] || fail "man warns about $page: $(cat "$work/man.err")"
    local section
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES NOTES EXAMPLES; do
        grep -qx "$section" <<<"$text" || fail "$page has no section $section"
    done
    grep -Eq "^ +prixfer +- " <<<"$text" || fail "$page has no NAME line for prixfer"
}

# The program at $1 converts the sample, as the program of the build tree.
check_converts() {
    local program=$1 side
    for side in expected got; do
        mkdir "$work/$side"
        cp "$source/examples/QUOTES.RAW" "$work/$side/"
    done
    (cd "$work/expected" && "$build/prixfer" QUOTES.RAW >stdout </dev/null)
    (cd "$work/got" && "$program" QUOTES.RAW >stdout </dev/null) || fail "$program ended with $?"
    grep -q "^6 quotes written to file: QUOTES.PX."$'\r'"$" "$work/got/stdout" ||
        fail "$program did not convert the sample"
    cmp "$work/expected/QUOTES.PX" "$work/got/QUOTES.PX" || fail "$program wrote other bytes"
    cmp "$work/expected/stdout" "$work/got/stdout" || fail "$program showed other bytes"
}

# The package that cpack makes of the build tree, in $work/pkg.
make_deb() {
    skip_without dpkg-deb dpkg
    if grep -q '^set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS "ON")' "$build/CPackConfig.cmake"; then
        skip_without dpkg-shlibdeps dpkg-dev
        skip_without file file
    fi
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" ||
        fail "cpack: $(cat "$work/cpack.log")"
    debs=("$work"/pkg/*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb"
    deb=${debs[0]}
}

# What the install tree and the package hold, under their prefix.
installed_files=$'bin/prixfer\nshare/doc/prixfer/README.md.gz\nshare/doc/prixfer/changelog.gz
share/doc/prixfer/copyright\nshare/man/man1/prixfer.1.gz'

case $mode in
install)
    cmake --install "$build" --prefix "$work/prefix" >/dev/null
    files=$(cd "$work/prefix" && find . -type f | sed 's|^\./||' | sort)
    [ "$files" = "$installed_files" ] || fail "the install tree holds:"$'\n'"$files"
    [ -x "$work/prefix/bin/prixfer" ] || fail "bin/prixfer is not executable"
    same_gzipped "$work/prefix/share/man/man1/prixfer.1.gz" prixfer.1
    same_gzipped "$work/prefix/share/doc/prixfer/changelog.gz" changelog
    # The Debian changelog holds CHANGELOG.md's entries, in its order.
    entries=$(sed -n 's/^## \([^ ]*\) (.*$/\1/p' "$source/CHANGELOG.md")
    [ -n "$entries" ] || fail "CHANGELOG.md has no entry"
    [ "$(sed -n 's/^prixfer (\(.*\)) unstable; urgency=medium$/\1/p' "$build/changelog")" = "$entries" ] ||
        fail "the Debian changelog's entries are not CHANGELOG.md's: $(grep '^prixfer' "$build/changelog")"
    same_gzipped "$work/prefix/share/doc/prixfer/README.md.gz" README.md
    grep -q "^Copyright: 2026 the PRIXFER authors$" "$work/prefix/share/doc/prixfer/copyright" ||
        fail "the copyright file names no copyright"
    check_converts "$work/prefix/bin/prixfer"
    ;;
deb)
    make_deb
    listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | sort)
    [ "$listed" = "$installed_files" ] || fail "the package holds:"$'\n'"$listed"
    dated=${SOURCE_DATE_EPOCH:-$(date -u -d "$(sed -n 's/^## [^ ]* (\([0-9-]*\))$/\1/p' "$source/CHANGELOG.md" | head -n 1) 12:00" +%s)}
    dates=$(dpkg-deb --fsys-tarfile "$deb" | TZ=UTC tar -tv --full-time | awk '{ print $4 " " $5 }' | sort -u)
    [ "$dates" = "$(date -u -d "@$dated" '+%Y-%m-%d %H:%M:%S')" ] ||
        fail "the package's files are dated"$'\n'"$dates"$'\n'"not at the changelog's top entry"
    [ "$(dpkg-deb -f "$deb" Package)" = prixfer ] || fail "package name"
    grep -q "libc6" <<<"$(dpkg-deb -f "$deb" Depends)" || fail "no dependency on libc6"
    # Installed as dpkg installs it, into a root and a package database of
    # its own.
    mkdir -p "$work/root" "$work/db/updates" "$work/db/info"
    touch "$work/db/status"
    dpkg --root="$work/root" --admindir="$work/db" --force-depends --force-not-root \
        --log=/dev/null -i "$deb" >"$work/dpkg.log" 2>&1 || fail "dpkg -i: $(cat "$work/dpkg.log")"
    status=$(dpkg --admindir="$work/db" -s prixfer)
    grep -q "^Status: install ok installed" <<<"$status" ||
        fail "dpkg does not list prixfer as installed"
    check_converts "$work/root/usr/bin/prixfer"
    same_gzipped "$work/root/usr/share/man/man1/prixfer.1.gz" prixfer.1
    same_gzipped "$work/root/usr/share/doc/prixfer/README.md.gz" README.md
    ;;
deb-tools)
    # Without dpkg-shlibdeps or file on PATH, cpack would make a package
    # that depends on nothing, and end with status 0: it must stop, name
    # what to install, and make no package. PATH holds only what a case
    # keeps of the two, linked into this test's directory; nothing is
    # removed from the machine.
    grep -q '^set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS "ON")' "$build/CPackConfig.cmake" || {
        echo "deb-tools: SKIPPED: this build names its Depends itself"
        exit 77
    }
    cpack=$(command -v cpack)
    # the tools on PATH | the words of the stop
    cases=(
        "file|dpkg-shlibdeps (package dpkg-dev)"
        "dpkg-shlibdeps|file (package file)"
        "|dpkg-shlibdeps (package dpkg-dev) and file (package file)"
    )
    for case in "${cases[@]}"; do
        IFS='|' read -r kept words <<<"$case"
        rm -rf "$work/bin" "$work/pkg"
        mkdir "$work/bin"
        for tool in $kept; do
            ln -s "$(command -v "$tool")" "$work/bin/$tool" || skip_without "$tool" "$tool"
        done
        status=0
        PATH=$work/bin "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" \
            >"$work/cpack.log" 2>&1 || status=$?
        [ "$status" -ne 0 ] || fail "with only \"$kept\" on PATH, cpack passed: $(cat "$work/cpack.log")"
        grep -qF "needs $words, not found on PATH" "$work/cpack.log" ||
            fail "with only \"$kept\" on PATH, cpack did not name $words: $(cat "$work/cpack.log")"
        ! find "$work/pkg" -name '*.deb' 2>/dev/null | grep -q . ||
            fail "with only \"$kept\" on PATH, cpack made a package: $(find "$work/pkg" -name '*.deb')"
    done
    ;;
uninstall)
    # PREFIX and DESTDIR both inside this test's directory: whichever of
    # them the code were to drop, it could reach no file outside.
    prefix=$work/usr
    stage=$work/stage
    # make_tree install|uninstall PREFIX DESTDIR, as the make targets run it.
    make_tree() {
        cmake -DMODE="$1" -DBUILD="$build" -DPREFIX="$2" -DDESTDIR="$3" \
            -P "$source/cmake/install_tree.cmake" >"$work/$1.log" 2>&1
    }
    staged() { (cd "$stage" && find . -type f | sed 's|^\./||' | sort); }
    installed=$(sed "s|^|${prefix#/}/|" <<<"$installed_files")

    make_tree install "$prefix" "$stage" || fail "make install: $(cat "$work/install.log")"
    [ "$(staged)" = "$installed" ] || fail "make install put into the stage:"$'\n'"$(staged)"
    # Refused, each removing nothing: another prefix, another stage, none.
    for other in "$work/other|$stage" "$prefix|$work/other" "$prefix|"; do
        if make_tree uninstall "${other%|*}" "${other#*|}"; then
            fail "make uninstall PREFIX=${other%|*} DESTDIR=${other#*|} did not fail"
        fi
        grep -q "Nothing was removed" "$work/uninstall.log" ||
            fail "make uninstall for another place did not say so: $(cat "$work/uninstall.log")"
        [ "$(staged)" = "$installed" ] || fail "a refused make uninstall removed files"
    done
    make_tree uninstall "$prefix" "$stage" || fail "make uninstall: $(cat "$work/uninstall.log")"
    [ -z "$(staged)" ] || fail "make uninstall left:"$'\n'"$(staged)"
    # Every directory that the install made in the new stage is gone, the
    # prefix included; what lies above the prefix stays.
    [ ! -e "$stage$prefix" ] || fail "make uninstall left in the stage:"$'\n'"$(cd "$stage" && find . | sort)"
    [ -d "$stage${prefix%/*}" ] || fail "make uninstall removed ${prefix%/*}, above the prefix"
    # Once uninstalled, nothing is left to uninstall: again it succeeds,
    # and says so.
    make_tree uninstall "$prefix" "$stage" ||
        fail "a second make uninstall failed: $(cat "$work/uninstall.log")"
    grep -q "nothing is left to remove" "$work/uninstall.log" ||
        fail "a second make uninstall did not say that nothing is left: $(cat "$work/uninstall.log")"
    # Without any list of an install from this tree, it removes nothing and
    # fails.
    rm "$build/make_install_manifest.txt"
    ! make_tree uninstall "$prefix" "$stage" || fail "make uninstall without a list did not fail"
    grep -q "there is no .*make_install_manifest.txt" "$work/uninstall.log" ||
        fail "make uninstall without a list did not say why: $(cat "$work/uninstall.log")"
    # Directories that were there before the install, with a file of
    # someone else's or empty, are shared: they stay.
    mkdir -p "$stage$prefix/bin" "$stage$prefix/share/man/man1" "$stage$prefix/share/doc"
    echo other >"$stage$prefix/bin/other-program"
    make_tree install "$prefix" "$stage" || fail "make install: $(cat "$work/install.log")"
    make_tree uninstall "$prefix" "$stage" || fail "make uninstall: $(cat "$work/uninstall.log")"
    [ "$(staged)" = "${prefix#/}/bin/other-program" ] ||
        fail "make uninstall beside shared directories left:"$'\n'"$(staged)"
    for shared in bin share/man/man1 share/doc; do
        [ -d "$stage$prefix/$shared" ] || fail "make uninstall removed the shared directory $shared"
    done
    [ ! -e "$stage$prefix/share/doc/prixfer" ] || fail "make uninstall left share/doc/prixfer"
    rm "$stage$prefix/bin/other-program"
    # A file of someone else's in share/doc/prixfer keeps the directory.
    make_tree install "$prefix" "$stage" || fail "make install: $(cat "$work/install.log")"
    echo note >"$stage$prefix/share/doc/prixfer/NOTES"
    make_tree uninstall "$prefix" "$stage" || fail "make uninstall: $(cat "$work/uninstall.log")"
    [ "$(staged)" = "${prefix#/}/share/doc/prixfer/NOTES" ] ||
        fail "make uninstall beside another file left:"$'\n'"$(staged)"
    ;;
deps)
    skip_without readelf binutils
    make_deb
    dpkg-deb -x "$deb" "$work/root"
    program=$work/root/usr/bin/prixfer
    depends=$(dpkg-deb -f "$deb" Depends)
    # The package names of Depends, alternatives included, one a line.
    names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//' | sort -u)
    needed=$(readelf -dW "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
    [ -n "$needed" ] || fail "readelf finds no NEEDED library in $program"
    for library in $needed; do
        case $library in
        libc.so.6 | libm.so.6 | ld-linux*.so.* | ld64.so.*) package=libc6 ;;
        libstdc++.so.6) package=libstdc++6 ;;
        libgcc_s.so.1) package=libgcc-s1 ;;
        # The sanitizers' runtimes, in the asan build.
        libasan.so.[0-9]*) package=libasan${library#libasan.so.} ;;
        libubsan.so.[0-9]*) package=libubsan${library#libubsan.so.} ;;
        *) fail "$library, which the program needs, is not in this test's map: add its package" ;;
        esac
        grep -qx -- "$package" <<<"$names" ||
            fail "the program needs $library, of the package $package, and Depends is: $depends"
    done
    # The version floors, from the symbol versions the program asks of each
    # library (readelf -V, also without running it): never below them, or
    # the package installs where the program cannot start; and where the
    # build names Depends itself (a cross build), at them, so that it does
    # not refuse a system that could run it. GLIBCXX_3.4.N through the
    # first GCC that has it, as Debian's libstdc++6 symbols give it.
    versions=$(readelf -VW "$program")
    highest() { grep -Eo "Name: $1_[0-9.]+" <<<"$versions" | sed "s/.*$1_//" | sort -V | tail -n 1; }
    glibcxx_gcc() {
        case $1 in
        3.4.2[0-9] | 3.4.3[0-3])
            set -- ${1#3.4.}
            local gcc=(4.9 5 6 7 7 8 9 9 10 11 12 13 13 14)
            echo "${gcc[$1 - 20]}"
            ;;
        *) fail "GLIBCXX_$1 is not in this test's map: add its GCC version" ;;
        esac
    }
    own=no
    grep -q '^set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS "ON")' "$build/CPackConfig.cmake" || own=yes
    floors="libc6|$(highest GLIBC) libgcc-s1|$(highest GCC) libstdc++6|"
    glibcxx=$(highest GLIBCXX)
    [ -z "$glibcxx" ] || floors+=$(glibcxx_gcc "$glibcxx")
    for floor in $floors; do
        package=${floor%|*}
        need=${floor#*|}
        [ -n "$need" ] && grep -qx -- "$package" <<<"$names" || continue
        given=$(tr ',' '\n' <<<"$depends" | sed -n "s/^ *$package (>= \([^)]*\))\$/\1/p")
        [ -n "$given" ] || fail "Depends names $package without the version $need that the program needs: $depends"
        [ "$(printf '%s\n' "$need" "$given" | sort -V | head -n 1)" = "$need" ] ||
            fail "the program needs $package $need, and Depends asks only $given: $depends"
        [ $own = no ] || [ "$given" = "$need" ] ||
            fail "the program needs $package $need, and Depends asks $given: $depends"
    done
    machine=$(readelf -hW "$program" | sed -n 's/^ *Machine: *//p')
    case $machine in
    "Advanced Micro Devices X86-64") architecture=amd64 ;;
    AArch64) architecture=arm64 ;;
    "IBM S/390") architecture=s390x ;;
    *) fail "no Debian architecture known for the machine $machine" ;;
    esac
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$architecture" ] ||
        fail "the package is for $(dpkg-deb -f "$deb" Architecture), its program for $architecture"
    echo "deps: $(echo $needed) covered by Depends: $depends"
    ;;
lintian)
    skip_without lintian lintian
    skip_without readelf binutils
    make_deb
    # lintian warns on stderr when it runs as root; the tags are on stdout.
    lintian --display-level ">=warning" --fail-on error,warning "$deb" >"$work/lintian.log" ||
        fail "lintian: $(cat "$work/lintian.log")"
    ! grep -E '^[EW]: ' "$work/lintian.log" || fail "lintian reports errors or warnings"
    dpkg-deb -x "$deb" "$work/root"
    program=$work/root/usr/bin/prixfer
    # Each listing is read whole before it is searched: grep -q stops at
    # the first match, and under pipefail the reader it leaves behind would
    # fail the pipe on SIGPIPE.
    header=$(readelf -hW "$program")
    dynamic=$(readelf -dW "$program")
    segments=$(readelf -lW "$program")
    symbols=$(readelf -sW --dyn-syms "$program")
    grep -Eq 'Type: +DYN' <<<"$header" || fail "$program is not position-independent"
    grep -Eq 'FLAGS_1.*PIE' <<<"$dynamic" || fail "$program is not marked PIE"
    grep -q GNU_RELRO <<<"$segments" || fail "$program has no RELRO segment"
    grep -Eq 'BIND_NOW|FLAGS.* NOW' <<<"$dynamic" || fail "$program is not bound at start"
    grep -q __stack_chk_fail <<<"$symbols" || fail "$program has no stack protector"
    ;;
man)
    skip_without man man-db
    check_man "$build/prixfer.1"
    ;;
source)
    skip_without git git
    git -C "$source" rev-parse --git-dir >/dev/null 2>&1 || {
        echo "source: SKIPPED: $source is not a git checkout"
        exit 77
    }
    cpack --config "$build/CPackSourceConfig.cmake" -B "$work/pkg" >"$work/cpack.log" ||
        fail "cpack: $(cat "$work/cpack.log")"
    tarballs=("$work"/pkg/*.tar.gz)
    [ ${#tarballs[@]} -eq 1 ] && [ -f "${tarballs[0]}" ] || fail "cpack made no single .tar.gz"
    folder=$(basename "${tarballs[0]}" .tar.gz)
    [ "$folder" = "prixfer-$(sed -n 's/^project(prixfer VERSION \([0-9.]*\).*/\1/p' \
        "$source/CMakeLists.txt")" ] || fail "the source package is named $folder"
    listed=$(tar -tzf "${tarballs[0]}" | grep -v '/$' | sort)
    tracked=$(git -C "$source" ls-files | sed "s|^|$folder/|" | sort)
    [ "$listed" = "$tracked" ] ||
        fail "the source package differs from the tracked files:"$'\n'"$(diff <(echo "$tracked") <(echo "$listed"))"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "$mode: ok"
