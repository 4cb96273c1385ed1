# Read by cpack for every package it makes, with the configure's CPACK_
# variables set. The source package is the one that copies a directory, the
# source tree, in place of installing the project: from it every path that
# git does not track is left out, the build trees, an editor's files and
# anything else lying in the tree, so that it holds what a clone holds.
# Outside a git checkout only the build trees are left out.
#
# Every package's files are dated at the changelog's top entry
# (cmake/packaging.cmake), unless SOURCE_DATE_EPOCH says otherwise.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "" AND CPACK_PRIXFER_SOURCE_DATE_EPOCH)
    set(ENV{SOURCE_DATE_EPOCH} ${CPACK_PRIXFER_SOURCE_DATE_EPOCH})
endif()

# A package for another architecture takes its Depends from its program's
# ELF headers (cmake/packaging.cmake).
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_PRIXFER_PROGRAM)
    include(${CMAKE_CURRENT_LIST_DIR}/symbol_floors.cmake)
    prixfer_symbol_floors("${CPACK_PRIXFER_READELF}" "${CPACK_PRIXFER_PROGRAM}"
                          CPACK_DEBIAN_PACKAGE_DEPENDS)
endif()

# The Debian package takes its Depends from dpkg-shlibdeps, which CPack
# finds only with the program file: without either, CPack warns and makes a
# package that depends on nothing, with status 0. So the package is not
# made, and the stop names what to install. Only PATH is searched, where a
# user looks. A cross build takes its Depends from its program and needs
# neither.
if(CPACK_GENERATOR STREQUAL "DEB")
    if(CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
        set(prixfer_missing)
        foreach(tool_package IN ITEMS "dpkg-shlibdeps|dpkg-dev" "file|file")
            string(REPLACE "|" ";" tool_package "${tool_package}")
            list(GET tool_package 0 tool)
            list(GET tool_package 1 package)
            set(found OFF)
            string(REPLACE ":" ";" path "$ENV{PATH}")
            foreach(dir IN LISTS path)
                if(NOT dir STREQUAL "" AND EXISTS "${dir}/${tool}" AND NOT IS_DIRECTORY "${dir}/${tool}")
                    set(found ON)
                endif()
            endforeach()
            if(NOT found)
                list(APPEND prixfer_missing "${tool} (package ${package})")
                list(APPEND prixfer_missing_packages ${package})
            endif()
        endforeach()
        if(prixfer_missing)
            string(REPLACE ";" " and " prixfer_missing "${prixfer_missing}")
            string(REPLACE ";" " " prixfer_missing_packages "${prixfer_missing_packages}")
            # As it stands: an error's text would be wrapped.
            message("The Debian package takes its Depends from the libraries that its program "
                    "needs, which needs ${prixfer_missing}, not found on PATH.\n"
                    "Install them (apt-get install ${prixfer_missing_packages}), then make it again.")
            message(FATAL_ERROR "No package was made.")
        endif()
    elseif("${CPACK_DEBIAN_PACKAGE_DEPENDS}" STREQUAL "")
        message(FATAL_ERROR "The Debian package would depend on nothing: "
                            "CPACK_DEBIAN_PACKAGE_DEPENDS is empty. No package was made.")
    endif()
endif()
if(NOT CPACK_INSTALLED_DIRECTORIES OR CPACK_INSTALL_CMAKE_PROJECTS)
    return()
endif()
list(GET CPACK_INSTALLED_DIRECTORIES 0 prixfer_source)

# PATH as a regular expression that matches only itself.
function(prixfer_literal_regex path var)
    string(REGEX REPLACE "([][.^$*+?(){}|\\\\])" "\\\\\\1" escaped "${path}")
    set(${var} "${escaped}" PARENT_SCOPE)
endfunction()

prixfer_literal_regex("${prixfer_source}" prixfer_root)
set(CPACK_IGNORE_FILES "^${prixfer_root}/\\.git(/|$)" "^${prixfer_root}/build[^/]*/")
find_program(PRIXFER_GIT git)
if(PRIXFER_GIT AND EXISTS "${prixfer_source}/.git")
    # Untracked paths, ignored ones included; a directory that holds
    # nothing tracked comes as one line ending in a slash.
    execute_process(COMMAND ${PRIXFER_GIT} -c core.quotePath=false ls-files --others --directory
                    WORKING_DIRECTORY ${prixfer_source}
                    OUTPUT_VARIABLE untracked RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "git ls-files failed in ${prixfer_source}")
    endif()
    string(REPLACE "\n" ";" untracked "${untracked}")
    foreach(path IN LISTS untracked)
        if(path STREQUAL "")
            continue()
        endif()
        prixfer_literal_regex("${path}" path_regex)
        if(path MATCHES "/$")
            list(APPEND CPACK_IGNORE_FILES "^${prixfer_root}/${path_regex}")
        else()
            list(APPEND CPACK_IGNORE_FILES "^${prixfer_root}/${path_regex}$")
        endif()
    endforeach()
endif()
