# Installation and packages. On Linux and other Unix systems the install
# tree follows the Debian layout: the program in bin/, its manual page
# gzipped in share/man/man1/, and the README, the copyright and the
# changelog in share/doc/prixfer/; `cpack` in a build tree makes a .deb that
# installs them under /usr. On Windows `cpack` makes the zip. The source
# package (`make package_source` in a build tree) holds the files that git
# tracks: see cmake/cpack_project.cmake.
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/tools.cmake)
install(TARGETS prixfer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

include(${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)

set(PRIXFER_MAINTAINER "PRIXFER authors <prixfer@example.org>")
# The Debian changelog, made from CHANGELOG.md, and its top entry's
# version and date.
set(PRIXFER_DEBIAN_CHANGELOG ${PROJECT_BINARY_DIR}/changelog)
prixfer_read_changelog(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PRIXFER_DEBIAN_CHANGELOG}
                       "${PRIXFER_MAINTAINER}")

# The manual page, its header naming the project's version and dated at
# the changelog's top entry, not at the day of the build, so that every
# build of one commit makes the same page.
set(PRIXFER_MAN_PAGE ${PROJECT_BINARY_DIR}/prixfer.1)
set(PRIXFER_MAN_DATE ${PRIXFER_CHANGELOG_DATE})
configure_file(${PROJECT_SOURCE_DIR}/man/prixfer.1.in ${PRIXFER_MAN_PAGE} @ONLY)

# One version: the project's, the banner's, the changelog's top entry's (a
# Debian revision after it apart) and the manual page's header, or the
# configure stops, so that no build can make a package or a zip that
# carries two versions. The banner is read where the program keeps its
# messages, as the program prints it.
set(prixfer_messages ${PROJECT_SOURCE_DIR}/src/convert/messages.h)
# A change to either file runs the configure again, with this check and
# the Debian changelog made anew.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${prixfer_messages})
file(STRINGS ${prixfer_messages} prixfer_banner REGEX "std::string_view banner = ")
set(prixfer_banner_version "none found")
if(prixfer_banner MATCHES "\"\\\\nPRIXFER ([0-9]+(\\.[0-9]+)*) ")
    set(prixfer_banner_version ${CMAKE_MATCH_1})
endif()
file(STRINGS ${PRIXFER_MAN_PAGE} prixfer_man_header REGEX "^\\.TH ")
set(prixfer_man_version "none found")
if(prixfer_man_header MATCHES "\"PRIXFER ([0-9]+(\\.[0-9]+)*)\"")
    set(prixfer_man_version ${CMAKE_MATCH_1})
endif()
set(prixfer_versions_differ OFF)
foreach(other IN ITEMS prixfer_banner_version PRIXFER_CHANGELOG_UPSTREAM prixfer_man_version)
    if(NOT "${${other}}" STREQUAL "${PROJECT_VERSION}")
        set(prixfer_versions_differ ON)
    endif()
endforeach()
if(prixfer_versions_differ)
    message(FATAL_ERROR "The program's version is not one:\n"
        "  ${PROJECT_VERSION}  project(prixfer VERSION ...) in CMakeLists.txt\n"
        "  ${prixfer_banner_version}  the banner, in src/convert/messages.h\n"
        "  ${PRIXFER_CHANGELOG_UPSTREAM}  the top entry of CHANGELOG.md (${PRIXFER_CHANGELOG_VERSION})\n"
        "  ${prixfer_man_version}  the manual page's header, from man/prixfer.1.in\n"
        "A new version changes them together: the banner, the project's version and "
        "a new entry at the top of CHANGELOG.md (the manual page takes the project's, "
        "as @PROJECT_VERSION@). A change of the packaging alone keeps the version and "
        "adds a Debian revision to a new entry, such as \"## ${prixfer_banner_version}-2 (YYYY-MM-DD)\".")
endif()

set(CPACK_PACKAGE_NAME prixfer)
set(CPACK_PACKAGE_VENDOR "the PRIXFER authors")
set(CPACK_PACKAGE_CONTACT "${PRIXFER_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "converts captured security quotes to a comma-separated price file")
# Lines of at most 80 characters, as Debian wants them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "PRIXFER reads a text file of captured security quotes, one quote per line\n"
    "in fixed columns, and writes a comma-separated price file: one line per\n"
    "quote with the symbol, the closing price and, where the quote carries one,\n"
    "its date, every line ended by CR LF. It echoes each quote, asks before it\n"
    "replaces an existing file, completes file names by the 8.3 rules and can\n"
    "delete the input after a completed conversion.")

if(NOT WIN32)
    set(prixfer_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/prixfer)
    set(prixfer_pkg ${CMAKE_CURRENT_BINARY_DIR}/packaging)

    # The copyright file in Debian's machine-readable format, the licence
    # taken from LICENSE: each line indented, an empty line as " .".
    file(READ ${PROJECT_SOURCE_DIR}/LICENSE prixfer_license)
    string(STRIP "${prixfer_license}" prixfer_license)
    string(REPLACE "\n\n" "\n.\n" prixfer_license "${prixfer_license}")
    string(REPLACE "\n" "\n " PRIXFER_LICENSE_TEXT " ${prixfer_license}")
    configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${prixfer_pkg}/copyright @ONLY)
    install(FILES ${prixfer_pkg}/copyright DESTINATION ${prixfer_docdir})

    # The manual page, the changelog and the README compressed as Debian
    # wants them (gzip -9n: best compression, no name or time stamp inside).
    find_program(PRIXFER_GZIP gzip)
    set(prixfer_gzipped)
    foreach(file IN ITEMS ${PRIXFER_MAN_PAGE} ${PRIXFER_DEBIAN_CHANGELOG}
                          ${PROJECT_SOURCE_DIR}/README.md)
        get_filename_component(name ${file} NAME)
        if(PRIXFER_GZIP)
            add_custom_command(OUTPUT ${prixfer_pkg}/${name}.gz
                COMMAND ${CMAKE_COMMAND} -E copy ${file} ${prixfer_pkg}/${name}
                COMMAND ${PRIXFER_GZIP} -9nf ${prixfer_pkg}/${name}
                DEPENDS ${file}
                COMMENT "Compressing ${name}" VERBATIM)
            list(APPEND prixfer_gzipped ${prixfer_pkg}/${name}.gz)
            set(${name}_installed ${prixfer_pkg}/${name}.gz)
        else()
            set(${name}_installed ${file})
        endif()
    endforeach()
    add_custom_target(prixfer_docs ALL DEPENDS ${prixfer_gzipped})
    install(FILES ${prixfer.1_installed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${changelog_installed} ${README.md_installed} DESTINATION ${prixfer_docdir})

    # The package installs under /usr, DEB's default prefix.
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PRIXFER_MAINTAINER}")
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    # A change of the packaging alone: the program's version and the
    # changelog's Debian revision, such as 1.21-2.
    if(NOT PRIXFER_CHANGELOG_REVISION STREQUAL "")
        set(CPACK_DEBIAN_PACKAGE_RELEASE ${PRIXFER_CHANGELOG_REVISION})
    endif()
    # The library versions the program needs, from its own binary.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_STRIP_FILES ON)
    if(CMAKE_CROSSCOMPILING)
        # A package for the target: its Debian architecture, and its
        # Depends from the program's own ELF headers, since dpkg-shlibdeps
        # reads only this machine's package database, where the target's
        # libraries are Debian's cross packages (such as
        # libc6-arm64-cross), whose names the target does not know: each
        # library the program needs, at the lowest version that has every
        # symbol version it asks of it (cmake/symbol_floors.cmake, run by
        # cmake/cpack_project.cmake once the program is built). Package.deps
        # checks them against the program's NEEDED libraries and version
        # needs.
        set(deb_architectures aarch64 arm64 s390x s390x)
        list(FIND deb_architectures ${CMAKE_SYSTEM_PROCESSOR} at)
        if(at LESS 0)
            message(FATAL_ERROR "no Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}")
        endif()
        math(EXPR at "${at} + 1")
        list(GET deb_architectures ${at} CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
        set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
        if(CMAKE_READELF)
            set(CPACK_PRIXFER_READELF ${CMAKE_READELF})
        else()
            find_program(PRIXFER_READELF NAMES ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu-readelf readelf)
            set(CPACK_PRIXFER_READELF ${PRIXFER_READELF})
        endif()
        set(CPACK_PRIXFER_PROGRAM ${PROJECT_BINARY_DIR}/prixfer)
    endif()
else()
    install(FILES ${PRIXFER_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

    # The Windows archive: `cpack` in the build tree makes
    # prixfer-<version>-win64.zip, which holds, in a folder of the
    # archive's name, the program, the sample QUOTES.RAW, and three texts,
    # plain ASCII with CR LF line ends: README.txt (packaging/README.txt.in
    # with the parts of README.md that a Windows user needs, by
    # cmake/readme_txt.cmake), LICENSE.txt (with the notices of the runtime
    # libraries that mingw-w64 links in) and the manual page as
    # prixfer.txt, which groff renders. They are the
    # component "archive", which `cmake --install` leaves out unless asked
    # for it. Only the zip needs groff: without it the program builds and
    # its tests run, and cpack stops with a message.
    set(texts ${CMAKE_BINARY_DIR}/archive-texts)
    set(license_notices)
    if(MINGW)
        set(license_notices -DAPPEND=${PROJECT_SOURCE_DIR}/packaging/windows-notices.txt)
    endif()
    add_custom_command(
        OUTPUT ${texts}/README.txt
        COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${PROJECT_SOURCE_DIR}/packaging/README.txt.in
                -DREADME=${PROJECT_SOURCE_DIR}/README.md -DVERSION=${PROJECT_VERSION}
                -DOUT=${texts}/README.txt -P ${PROJECT_SOURCE_DIR}/cmake/readme_txt.cmake
        DEPENDS README.md packaging/README.txt.in cmake/readme_txt.cmake
        COMMENT "README.txt for the Windows archive")
    add_custom_command(
        OUTPUT ${texts}/LICENSE.txt
        COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/LICENSE -DOUT=${texts}/LICENSE.txt
                ${license_notices} -P ${PROJECT_SOURCE_DIR}/cmake/plain_text.cmake
        DEPENDS LICENSE packaging/windows-notices.txt cmake/plain_text.cmake
        COMMENT "LICENSE.txt for the Windows archive")
    set(archive_texts ${texts}/README.txt ${texts}/LICENSE.txt)
    prixfer_find_tool(groff PRIXFER_GROFF)
    if(PRIXFER_GROFF)
        add_custom_command(
            OUTPUT ${texts}/prixfer.txt
            COMMAND ${CMAKE_COMMAND} -DIN=${PRIXFER_MAN_PAGE}
                    -DOUT=${texts}/prixfer.txt -DGROFF=${PRIXFER_GROFF}
                    -P ${PROJECT_SOURCE_DIR}/cmake/plain_text.cmake
            DEPENDS ${PRIXFER_MAN_PAGE} cmake/plain_text.cmake
            COMMENT "The manual page as prixfer.txt for the Windows archive")
        list(APPEND archive_texts ${texts}/prixfer.txt)
    else()
        install(CODE "message(FATAL_ERROR \"The zip holds the manual page as groff renders it, \"
                                          \"and groff was not found: install it (Debian package \"
                                          \"groff-base), then configure again.\")"
                COMPONENT archive EXCLUDE_FROM_ALL)
    endif()
    add_custom_target(archive_texts ALL DEPENDS ${archive_texts})
    install(TARGETS prixfer RUNTIME DESTINATION . COMPONENT archive EXCLUDE_FROM_ALL)
    install(FILES ${archive_texts} examples/QUOTES.RAW DESTINATION .
            COMPONENT archive EXCLUDE_FROM_ALL)

    set(CPACK_GENERATOR ZIP)
    set(PRIXFER_ARCHIVE_NAME prixfer-${PROJECT_VERSION}-win64)
    set(CPACK_PACKAGE_FILE_NAME ${PRIXFER_ARCHIVE_NAME})
    set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_ALL archive)
    set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
    set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
    set(CPACK_STRIP_FILES ON)
endif()

# Every package dates its files at the top entry of CHANGELOG.md, in place
# of their times in this clone and build (cmake/cpack_project.cmake hands
# cpack the date as SOURCE_DATE_EPOCH where the environment sets none), so
# that the same commit gives the same bytes in every clone.
set(CPACK_PRIXFER_SOURCE_DATE_EPOCH ${PRIXFER_CHANGELOG_EPOCH})

# The source package: prixfer-<version>.tar.gz.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME prixfer-${PROJECT_VERSION})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_project.cmake)

if(CPACK_GENERATOR)
    include(CPack)
endif()
