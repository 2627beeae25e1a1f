# Installing the olvex command, and its Debian package. The version is the
# project's; the date is that of the release.
include(GNUInstallDirs)

set(OLVEX_RELEASE_DATE 2026-12-22)
set(OLVEX_RELEASE_DATE_RFC2822 "Tue, 22 Dec 2026 12:00:00 +0000")
set(OLVEX_MAINTAINER "Olvex project <olvex@example.org>")

set(olvex_man ${PROJECT_BINARY_DIR}/packaging/olvex.1)
set(olvex_changelog ${PROJECT_BINARY_DIR}/packaging/changelog)
configure_file(${PROJECT_SOURCE_DIR}/cli/olvex.1.in ${olvex_man} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cli/packaging/changelog.in ${olvex_changelog} @ONLY)

install(TARGETS olvex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${olvex_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/cli/olvex.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME olvex)
install(FILES ${PROJECT_SOURCE_DIR}/cli/packaging/copyright ${olvex_changelog}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME olvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${OLVEX_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "re-tab text laid out for 8-column tab stops to 4-column stops")
set(CPACK_PACKAGE_DESCRIPTION
    "olvex rewrites text files so that whitespace laid out for tab stops every\n"
    "8 columns shows the same layout at tab stops every 4 columns, and writes\n"
    "every line end as CR LF. Write-protected files get a NAME.rw copy instead.\n"
    "The conversion is not idempotent: each file written carries a mark, and\n"
    "later runs leave marked files alone. It can show what a run would change\n"
    "without writing (a dry run or a diff), walk folders as git sees them,\n"
    "take names from git ls-files -z, and filter standard input.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A walk inside a git work tree asks git what it ignores.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS git)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Only what the command needs goes into the package.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};olvex;Unspecified;/")
# Debian wants the man page and the changelog compressed, and the modes of
# a package's files set as its policy says.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianLayout.cmake)
include(CPack)
