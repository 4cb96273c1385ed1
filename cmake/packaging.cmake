# Installation and packages. On Linux and other Unix systems the install
# tree follows the Debian layout: the program in bin/, its manual page
# gzipped in share/man/man1/, and the copyright and changelog in
# share/doc/prixfer/; `cpack` in a build tree makes a .deb that installs
# them under /usr.
include(GNUInstallDirs)
install(TARGETS prixfer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(PRIXFER_MAINTAINER "PRIXFER authors <prixfer@example.org>")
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

    # The manual page and the changelog compressed as Debian wants them
    # (gzip -9n: best compression, no name or time stamp inside).
    find_program(PRIXFER_GZIP gzip)
    set(prixfer_gzipped)
    foreach(file IN ITEMS man/prixfer.1 packaging/changelog)
        get_filename_component(name ${file} NAME)
        if(PRIXFER_GZIP)
            add_custom_command(OUTPUT ${prixfer_pkg}/${name}.gz
                COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${file} ${prixfer_pkg}/${name}
                COMMAND ${PRIXFER_GZIP} -9nf ${prixfer_pkg}/${name}
                DEPENDS ${PROJECT_SOURCE_DIR}/${file}
                COMMENT "Compressing ${file}" VERBATIM)
            list(APPEND prixfer_gzipped ${prixfer_pkg}/${name}.gz)
            set(${name}_installed ${prixfer_pkg}/${name}.gz)
        else()
            set(${name}_installed ${PROJECT_SOURCE_DIR}/${file})
        endif()
    endforeach()
    add_custom_target(prixfer_docs ALL DEPENDS ${prixfer_gzipped})
    install(FILES ${prixfer.1_installed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${changelog_installed} DESTINATION ${prixfer_docdir})

    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PRIXFER_MAINTAINER}")
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    # The library versions the program needs, from its own binary.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_STRIP_FILES ON)
else()
    install(FILES man/prixfer.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

if(CPACK_GENERATOR)
    include(CPack)
endif()
