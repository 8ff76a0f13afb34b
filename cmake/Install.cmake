# Where "cmake --install" puts the programs on Linux and what the Debian
# package (cpack -G DEB) holds: the programs, their manual pages, the shell
# completions, the desktop entry and the icon. The manual page of kavus-cli
# and the completions are made by kavus-cli itself from its option
# definitions, so they never fall behind the program.
if(NOT UNIX OR CMAKE_CROSSCOMPILING)
  return()
endif()
include(GNUInstallDirs)

install(TARGETS kavus-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(_made ${CMAKE_BINARY_DIR}/share)
set(_cli "$<TARGET_FILE:kavus-cli>")
# A sanitizer build's program reports its leaks at exit, which is no failure here.
set(_run ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 sh -c)
add_custom_command(
  OUTPUT ${_made}/kavus-cli.1 ${_made}/kavus-cli.bash ${_made}/_kavus-cli ${_made}/kavus-cli.fish
  COMMAND ${_run} "\"$0\" manpage > \"$1\" && \"$0\" completion bash > \"$2\" && \"$0\" completion zsh > \"$3\" && \"$0\" completion fish > \"$4\""
          ${_cli} ${_made}/kavus-cli.1 ${_made}/kavus-cli.bash ${_made}/_kavus-cli ${_made}/kavus-cli.fish
  DEPENDS kavus-cli
  COMMENT "Manual page and shell completions of kavus-cli"
  VERBATIM)

# Manual pages and the changelog are installed compressed, as man and the
# Debian tools expect them; -n keeps the time out, so that two builds give
# the same bytes.
configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/changelog.in ${_made}/changelog @ONLY)
set(_gzipped)
foreach(_pair "${_made}/kavus-cli.1|${_made}/kavus-cli.1" "${PROJECT_SOURCE_DIR}/docs/man/kavus.1|${_made}/kavus.1"
              "${_made}/changelog|${_made}/changelog")
  string(REPLACE "|" ";" _pair "${_pair}")
  list(GET _pair 0 _from)
  list(GET _pair 1 _to)
  add_custom_command(OUTPUT ${_to}.gz COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${_from} ${_to}.gz
                     DEPENDS ${_from} VERBATIM)
  list(APPEND _gzipped ${_to}.gz)
endforeach()
add_custom_target(kavus_cli_docs ALL DEPENDS ${_made}/kavus-cli.bash ${_made}/_kavus-cli ${_made}/kavus-cli.fish
                                            ${_gzipped})

install(FILES ${_made}/kavus-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_made}/kavus-cli.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME kavus-cli)
install(FILES ${_made}/_kavus-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${_made}/kavus-cli.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(FILES ${_made}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/linux/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(TARGET kavus)
  install(TARGETS kavus RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${_made}/kavus.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/kavus.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(_size 16 32 48)
    install(FILES ${PROJECT_SOURCE_DIR}/src/resources/kavus${_size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps RENAME kavus.png)
  endforeach()
endif()

# The Debian package. Its dependencies are read from the programs' own
# libraries (dpkg-shlibdeps): the Qt 6 runtime, nothing for building.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavus)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KAVUS")
set(CPACK_PACKAGE_CONTACT "KAVUS maintainers <maintainers@kavus.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Supervisor console of the KAVUS time-tracking system")
# The description's lines as Debian wants them: at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "Reads the shared folder of the employees' protocol files and shows who works
on what since when, writes the time-usage and consolidated reports, and views
and edits protocols; kavus-cli does the same without windows.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
include(CPack)
