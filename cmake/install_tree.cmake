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
# which another install may be writing at the same time.
#
# uninstall removes the files that copy lists, under the DESTDIR it was made
# with, and then their own directory share/doc/prixfer where it is left
# empty: of the directories that hold the files, only one named prixfer is
# the program's own; bin/, share/man/man1/ and the like are shared and stay.
# Without that list, or with one made for another PREFIX or DESTDIR, it says
# so, removes nothing and fails. Once every file is gone the list goes too.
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
    set(ENV{DESTDIR} "${DESTDIR}")
    set(CMAKE_INSTALL_PREFIX "${PREFIX}")
    set(CMAKE_INSTALL_MANIFEST_FILES)
    # A failed install stops here, before anything is recorded.
    include(${BUILD}/cmake_install.cmake)
    string(REPLACE ";" "\n" files "${CMAKE_INSTALL_MANIFEST_FILES}")
    prixfer_make_words(install "${PREFIX}" "${DESTDIR}" words)
    file(WRITE ${record} "# ${words}: what make uninstall removes\n"
                         "PREFIX=${PREFIX}\nDESTDIR=${DESTDIR}\n${files}\n")
    return()
elseif(NOT MODE STREQUAL "uninstall")
    message(FATAL_ERROR "install_tree.cmake: MODE is install or uninstall, not ${MODE}")
endif()

prixfer_make_words(uninstall "${PREFIX}" "${DESTDIR}" asked)
if(NOT EXISTS ${record})
    prixfer_stop("${asked}: there is no ${record}, the list that make install "
                        "keeps of what it installed from this tree: nothing was installed "
                        "with make install from here, or it was uninstalled already, or "
                        "${BUILD} was removed since. Nothing was removed.")
endif()
file(STRINGS ${record} lines)
set(had_prefix "")
set(had_destdir "")
set(files)
foreach(line IN LISTS lines)
    if(line MATCHES "^#")
        continue()
    elseif(line MATCHES "^PREFIX=(.*)$")
        set(had_prefix "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^DESTDIR=(.*)$")
        set(had_destdir "${CMAKE_MATCH_1}")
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
# Every path under the prefix, as cmake --install lists them: a list that
# says otherwise is not one to remove files by.
string(REGEX REPLACE "/+$" "" prefix_dir "${PREFIX}")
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
list(REMOVE_DUPLICATES own_dirs)
foreach(dir IN LISTS own_dirs)
    file(GLOB entries "${dir}/*" "${dir}/.*")
    if(IS_DIRECTORY "${dir}" AND NOT entries)
        file(REMOVE_RECURSE "${dir}")
        message(STATUS "Removed the empty directory ${dir}")
    elseif(IS_DIRECTORY "${dir}")
        message(STATUS "Kept ${dir}: it holds files that make install did not put there")
    endif()
endforeach()
file(REMOVE ${record})
