# The programs and files that the builds and the tests use, and the Debian
# package that brings each: the one place where they are looked for.
#
# In a list or toolchain file, after include(cmake/tools.cmake):
#
#   prixfer_find_tool(TOOL VARIABLE [REQUIRED])
#
# sets the cache entry VARIABLE to the tool's path (a directory for a
# directory), as find_program does, or leaves it VARIABLE-NOTFOUND; with
# REQUIRED a missing tool stops the configure with the package to install.
#
# As a script, `cmake -P cmake/tools.cmake` prints on one line the packages
# of the tools that are missing here, or nothing when none is
# (scripts/install-test-deps.sh installs them).
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    cmake_minimum_required(VERSION 3.16)
endif()
include_guard(GLOBAL)

# TOOL | PACKAGE | KIND | NAMES, the first found wins | DIRECTORIES, beside PATH
# KIND: program; header (NAMES under the directories); directory (the
# directory that holds NAMES); fuzzer (clang's libFuzzer runtime).
set(prixfer_tools
    # The build, the unit and end-to-end tests.
    "cmake|cmake|program|cmake|"
    "make|make|program|make|"
    "g++|g++|program|g++|"
    "gtest|libgtest-dev|header|gtest/gtest.h|/usr/include"
    # The coverage report, make coverage: gcov comes with g++'s gcc.
    "gcov|gcc|program|gcov|"
    "python3|python3|program|python3|"
    # The end-to-end tests' default access list, and their file system of
    # whole seconds (ext4 with small inodes, loop-mounted).
    "setfacl|acl|program|setfacl|"
    "mkfs.ext4|e2fsprogs|program|mkfs.ext4|/usr/sbin,/sbin"
    # The plain builds with clang; the fuzz targets.
    "clang++|clang|program|clang++|"
    "libfuzzer|libclang-rt-dev|fuzzer||"
    # The package and manual page tests.
    "man|man-db|program|man|"
    "dpkg-shlibdeps|dpkg-dev|program|dpkg-shlibdeps|"
    # CPack reads the program's kind with file before dpkg-shlibdeps.
    "file|file|program|file|"
    "lintian|lintian|program|lintian|"
    # The Windows build: its compilers, GoogleTest built from Debian's
    # sources, wine (whose loader Debian installs outside PATH), and groff
    # for the manual page in the zip. The posix-threads compilers first:
    # they bring std::thread, which the end-to-end tests use.
    "x86_64-w64-mingw32-gcc|g++-mingw-w64-x86-64|program|x86_64-w64-mingw32-gcc-posix,x86_64-w64-mingw32-gcc|"
    "x86_64-w64-mingw32-g++|g++-mingw-w64-x86-64|program|x86_64-w64-mingw32-g++-posix,x86_64-w64-mingw32-g++|"
    "x86_64-w64-mingw32-windres|binutils-mingw-w64-x86-64|program|x86_64-w64-mingw32-windres|"
    "googletest|googletest|directory|CMakeLists.txt|/usr/src/googletest/googletest"
    "wine|wine64|program|wine64,wine|/usr/lib/wine"
    "groff|groff-base|program|groff|"
    # The cross builds and their tests under qemu-user.
    "aarch64-linux-gnu-gcc|g++-aarch64-linux-gnu|program|aarch64-linux-gnu-gcc|"
    "aarch64-linux-gnu-g++|g++-aarch64-linux-gnu|program|aarch64-linux-gnu-g++|"
    "qemu-aarch64|qemu-user|program|qemu-aarch64|/usr/bin"
    "s390x-linux-gnu-gcc|g++-s390x-linux-gnu|program|s390x-linux-gnu-gcc|"
    "s390x-linux-gnu-g++|g++-s390x-linux-gnu|program|s390x-linux-gnu-g++|"
    "qemu-s390x|qemu-user|program|qemu-s390x|/usr/bin"
)

# The fields of TOOL's row: prixfer_tool_package, _kind, _names, _paths.
macro(prixfer_tool_row tool)
    set(prixfer_tool_package "")
    foreach(row IN LISTS prixfer_tools)
        if(row MATCHES "^([^|]*)\\|([^|]*)\\|([^|]*)\\|([^|]*)\\|([^|]*)$"
           AND CMAKE_MATCH_1 STREQUAL "${tool}")
            set(prixfer_tool_package "${CMAKE_MATCH_2}")
            set(prixfer_tool_kind "${CMAKE_MATCH_3}")
            string(REPLACE "," ";" prixfer_tool_names "${CMAKE_MATCH_4}")
            string(REPLACE "," ";" prixfer_tool_paths "${CMAKE_MATCH_5}")
        endif()
    endforeach()
    if(prixfer_tool_package STREQUAL "")
        message(FATAL_ERROR "cmake/tools.cmake has no row for the tool ${tool}")
    endif()
endmacro()

# The tools are on this machine, not in a cross build's target root.
function(prixfer_find_tool tool var)
    prixfer_tool_row(${tool})
    if(prixfer_tool_kind STREQUAL "program")
        find_program(${var} NAMES ${prixfer_tool_names} PATHS ${prixfer_tool_paths}
                     NO_CMAKE_FIND_ROOT_PATH)
    elseif(prixfer_tool_kind STREQUAL "header")
        find_file(${var} NAMES ${prixfer_tool_names} PATHS ${prixfer_tool_paths}
                  NO_CMAKE_FIND_ROOT_PATH)
    elseif(prixfer_tool_kind STREQUAL "directory")
        find_path(${var} NAMES ${prixfer_tool_names} PATHS ${prixfer_tool_paths}
                  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    elseif(prixfer_tool_kind STREQUAL "fuzzer")
        # Where clang keeps its runtimes, whatever its version.
        prixfer_find_tool(clang++ prixfer_clang)
        set(runtime ${var}-NOTFOUND)
        if(prixfer_clang)
            execute_process(COMMAND ${prixfer_clang} --print-runtime-dir
                            OUTPUT_VARIABLE dir OUTPUT_STRIP_TRAILING_WHITESPACE
                            RESULT_VARIABLE failed ERROR_QUIET)
            if(NOT failed)
                file(GLOB found "${dir}/libclang_rt.fuzzer.a" "${dir}/libclang_rt.fuzzer-*.a")
                if(found)
                    list(GET found 0 runtime)
                endif()
            endif()
        endif()
        set(${var} ${runtime})
    endif()
    # In a script, where there is no cache, the caller sees the result only so.
    set(${var} "${${var}}" PARENT_SCOPE)
    if(ARGC GREATER 2 AND ARGV2 STREQUAL "REQUIRED" AND NOT ${var})
        message(FATAL_ERROR "${tool} was not found: it comes with the Debian package "
                            "${prixfer_tool_package} (or what another system calls it).")
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    set(missing)
    foreach(row IN LISTS prixfer_tools)
        string(REGEX REPLACE "\\|.*" "" tool "${row}")
        prixfer_find_tool(${tool} found)
        if(NOT found)
            prixfer_tool_row(${tool})
            list(APPEND missing ${prixfer_tool_package})
        endif()
        unset(found)
        unset(found CACHE)
    endforeach()
    if(missing)
        list(REMOVE_DUPLICATES missing)
        string(REPLACE ";" " " missing "${missing}")
        execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${missing}")
    endif()
endif()
