# Installation and the Debian package: the program in bin/ and its manual
# page in share/man/man1/ under the prefix; `cpack` in a build tree makes a
# .deb that installs both under /usr.
include(GNUInstallDirs)
install(TARGETS prixfer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES man/prixfer.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(NOT WIN32)
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGE_NAME prixfer)
    set(CPACK_PACKAGE_VENDOR "PRIXFER")
    set(CPACK_PACKAGE_CONTACT "PRIXFER maintainers")
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
        "converts captured security quotes to a comma-separated price file")
    set(CPACK_PACKAGE_DESCRIPTION
        "Reads a text file of captured quotes, one quote per line in fixed columns, and writes one line per quote with the symbol, the closing price and its date, in the bytes that its DOS ancestor wrote.")
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    # The library versions the program needs, from its own binary.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_STRIP_FILES ON)
    include(CPack)
endif()
