# `make install` and `make uninstall`: the program, its manual page and its
# documents put under DESTDIR and PREFIX from a build tree, and taken away
# again.
#
#   cmake -DMODE=install|uninstall -DBUILD=DIR -DPREFIX=PREFIX [-DDESTDIR=DIR]
#         -P cmake/install_tree.cmake
#
# install runs DIR's install script, as `cmake --install DIR --prefix PREFIX`
# does, with DESTDIR, and keeps the paths that it installed, the list that
# the script also writes to DIR/install_manifest.txt, with PREFIX and
# DESTDIR in DIR/make_install_manifest.txt: a list of its own, since every
# later install from DIR, cpack's included, writes install_manifest.txt
# anew. The list is taken from the script as it ends, not from that file,
# which another install may be writing at the same time. Beside the files
# it keeps the directories that the install made, those of PREFIX and
# below that did not exist before it: the script is first run into a
# directory of its own, which tells where the files go.
#
# uninstall removes the files that copy lists, under the DESTDIR it was made
# with, then each directory that the install made, deepest first, where it
# is left empty, and share/doc/prixfer, the program's own, where it is left
# empty: never a directory above PREFIX, nor one that was there before, such
# as a shared bin/ or share/man/man1/. Without that list, or with one made
# for another PREFIX or DESTDIR, it says so, removes nothing and fails.
# Once every file is gone, the list says that nothing is left, so that
# uninstalling again succeeds and says so.
cmake_minimum_required(VERSION 3.16)

foreach(var MODE BUILD PREFIX)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "install_tree.cmake needs -D${var}=")
    endif()
endforeach()
if(NOT DEFINED DESTDIR)
    set(DESTDIR "")
endif()
# A relative prefix is taken from the current directory, as cmake --install
# takes it.
get_filename_component(PREFIX "${PREFIX}" ABSOLUTE)
set(record ${BUILD}/make_install_manifest.txt)

# Stops with the message of the words given, as they stand (a CMake error
# would wrap them), then the error that sets the status.
function(prixfer_stop)
    string(CONCAT text ${ARGN})
    message("${text}")
    message(FATAL_ERROR "make ${MODE} stopped.")
endfunction()

# The words of a make command that installs or uninstalls here.
function(prixfer_make_words mode prefix destdir var)
    set(words "make ${mode} PREFIX=${prefix}")
    if(NOT destdir STREQUAL "")
        string(APPEND words " DESTDIR=${destdir}")
    endif()
    set(${var} "${words}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "install")
    if(NOT EXISTS ${BUILD}/cmake_install.cmake)
        prixfer_stop("${BUILD} holds no install script: build it first.")
    endif()
    # Where the files go, from a run of the install script into a
    # directory of its own, and so which directories the install makes:
    # those of PREFIX and below that hold a file and are not there yet.
    set(probe ${BUILD}/make_install_probe)
    file(REMOVE_RECURSE ${probe})
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${probe}
                            ${CMAKE_COMMAND} -DCMAKE_INSTALL_PREFIX=${PREFIX}
                            -P ${BUILD}/cmake_install.cmake
                    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE failed)
    file(STRINGS ${BUILD}/install_manifest.txt probed)
    file(REMOVE_RECURSE ${probe})
    if(failed)
        prixfer_stop("${output}\nThe install script of ${BUILD} failed; nothing was installed.")
    endif()
    string(REGEX REPLACE "/+$" "" prefix_dir "${PREFIX}")
    set(made)
    foreach(file IN LISTS probed)
        get_filename_component(dir "${file}" DIRECTORY)
        while(NOT dir STREQUAL "" AND NOT dir STREQUAL "/")
            string(LENGTH "${prefix_dir}" length)
            string(LENGTH "${dir}" dir_length)
            if(dir_length LESS length)
                break()
            endif()
            string(SUBSTRING "${dir}/" 0 ${length} start)
            string(SUBSTRING "${dir}/" ${length} 1 after)
            if(NOT start STREQUAL prefix_dir OR NOT after STREQUAL "/")
                break()
            endif()
            if(NOT IS_DIRECTORY "${DESTDIR}${dir}")
                list(APPEND made "${dir}")
            endif()
            get_filename_component(dir "${dir}" DIRECTORY)
        endwhile()
    endforeach()
    list(REMOVE_DUPLICATES made)

    set(ENV{DESTDIR} "${DESTDIR}")
    set(CMAKE_INSTALL_PREFIX "${PREFIX}")
    set(CMAKE_INSTALL_MANIFEST_FILES)
    # A failed install stops here, before anything is recorded.
    include(${BUILD}/cmake_install.cmake)
    string(REPLACE ";" "\n" files "${CMAKE_INSTALL_MANIFEST_FILES}")
    set(made_lines "")
    foreach(dir IN LISTS made)
        string(APPEND made_lines "MADE=${dir}\n")
    endforeach()
    prixfer_make_words(install "${PREFIX}" "${DESTDIR}" words)
    file(WRITE ${record} "# ${words}: what make uninstall removes\n"
                         "PREFIX=${PREFIX}\nDESTDIR=${DESTDIR}\n${made_lines}${files}\n")
    return()
elseif(NOT MODE STREQUAL "uninstall")
    message(FATAL_ERROR "install_tree.cmake: MODE is install or uninstall, not ${MODE}")
endif()

prixfer_make_words(uninstall "${PREFIX}" "${DESTDIR}" asked)
if(NOT EXISTS ${record})
    prixfer_stop("${asked}: there is no ${record}, the list that make install "
                        "keeps of what it installed from this tree: nothing was installed "
                        "with make install from here, or ${BUILD} was removed since. "
                        "Nothing was removed.")
endif()
file(STRINGS ${record} lines)
set(had_prefix "")
set(had_destdir "")
set(files)
set(made)
set(uninstalled OFF)
foreach(line IN LISTS lines)
    if(line MATCHES "^#")
        continue()
    elseif(line MATCHES "^PREFIX=(.*)$")
        set(had_prefix "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^DESTDIR=(.*)$")
        set(had_destdir "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^MADE=(.*)$")
        list(APPEND made "${CMAKE_MATCH_1}")
    elseif(line STREQUAL "UNINSTALLED")
        set(uninstalled ON)
    elseif(NOT line STREQUAL "")
        list(APPEND files "${line}")
    endif()
endforeach()
if(NOT had_prefix STREQUAL PREFIX OR NOT had_destdir STREQUAL DESTDIR)
    prixfer_make_words(uninstall "${had_prefix}" "${had_destdir}" right)
    prixfer_stop("${asked}: ${record} lists what make install put under another "
                        "place: PREFIX=${had_prefix} DESTDIR=${had_destdir}. Run `${right}` "
                        "to remove that. Nothing was removed.")
endif()
if(uninstalled)
    message("${asked}: nothing is left to remove; make uninstall removed what make install "
            "put there already.")
    return()
endif()
# Every path under the prefix, as cmake --install lists them, and every
# directory made the prefix or under it: a list that says otherwise is not
# one to remove files by.
string(REGEX REPLACE "/+$" "" prefix_dir "${PREFIX}")
foreach(dir IN LISTS made)
    string(LENGTH "${prefix_dir}" length)
    string(LENGTH "${dir}" dir_length)
    set(start "")
    set(after "")
    if(NOT dir_length LESS length)
        string(SUBSTRING "${dir}/" 0 ${length} start)
        string(SUBSTRING "${dir}/" ${length} 1 after)
    endif()
    if(NOT start STREQUAL prefix_dir OR NOT after STREQUAL "/" OR dir MATCHES "(^|/)\\.\\.(/|$)")
        prixfer_stop("${asked}: ${record} lists the directory ${dir}, which is not "
                            "PREFIX=${PREFIX} or under it. Nothing was removed.")
    endif()
endforeach()
foreach(file IN LISTS files)
    string(LENGTH "${prefix_dir}/" length)
    string(SUBSTRING "${file}" 0 ${length} start)
    if(NOT start STREQUAL "${prefix_dir}/" OR file MATCHES "(^|/)\\.\\.(/|$)")
        prixfer_stop("${asked}: ${record} lists ${file}, which is not under "
                            "PREFIX=${PREFIX}. Nothing was removed.")
    endif()
endforeach()

set(left)
set(own_dirs)
foreach(file IN LISTS files)
    set(path "${DESTDIR}${file}")
    if(EXISTS "${path}" OR IS_SYMLINK "${path}")
        file(REMOVE "${path}")
        if(EXISTS "${path}" OR IS_SYMLINK "${path}")
            list(APPEND left "${path}")
        else()
            message(STATUS "Removed: ${path}")
        endif()
    else()
        message(STATUS "Not there, already removed: ${path}")
    endif()
    get_filename_component(dir "${path}" DIRECTORY)
    get_filename_component(dir_name "${dir}" NAME)
    if(dir_name STREQUAL "prixfer")
        list(APPEND own_dirs "${dir}")
    endif()
endforeach()
if(left)
    string(REPLACE ";" ", " left "${left}")
    prixfer_stop("${asked}: could not remove ${left}; ${record} is kept.")
endif()
# The directories to take away where they are left empty: the program's
# own, and those that the install made, the deepest first, so that a
# directory is looked at after the ones inside it.
foreach(dir IN LISTS made)
    list(APPEND own_dirs "${DESTDIR}${dir}")
endforeach()
list(REMOVE_DUPLICATES own_dirs)
set(by_depth)
foreach(dir IN LISTS own_dirs)
    string(REGEX REPLACE "[^/]" "" slashes "${dir}")
    string(LENGTH "${slashes}" depth)
    # Padded, so that the sort of the text is the sort of the depth.
    math(EXPR key "1000 - ${depth}")
    list(APPEND by_depth "${key}|${dir}")
endforeach()
list(SORT by_depth)
foreach(entry IN LISTS by_depth)
    string(REGEX REPLACE "^[0-9]+\\|" "" dir "${entry}")
    if(NOT IS_DIRECTORY "${dir}" OR IS_SYMLINK "${dir}")
        continue()
    endif()
    # rmdir, which removes a directory only while it is empty: a file put
    # there by anyone, at any moment, keeps it.
    execute_process(COMMAND rmdir -- "${dir}" RESULT_VARIABLE kept ERROR_QUIET)
    if(kept)
        message(STATUS "Kept ${dir}: it holds files that make install did not put there")
    else()
        message(STATUS "Removed the empty directory ${dir}")
    endif()
endforeach()
# What is left of the list: that the files are gone, for the place they
# were put, so that make uninstall again finds nothing to do and succeeds.
prixfer_make_words(install "${PREFIX}" "${DESTDIR}" words)
file(WRITE ${record} "# ${words}, then make uninstall: nothing is left\n"
                     "PREFIX=${PREFIX}\nDESTDIR=${DESTDIR}\nUNINSTALLED\n")
