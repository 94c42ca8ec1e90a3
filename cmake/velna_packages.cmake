# What `cmake --install` puts where, and the release packages CPack makes from it:
#   on Windows (the cross build)  velna-<version>-windows-x86_64.zip: the static velna.exe, the
#                                 README and the usage page
#   elsewhere                     a Debian package: the program and its manual page
# Make them with `cpack` in the build folder (see the README).
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME velna)
set(CPACK_PACKAGE_VENDOR "VELNA")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Keeps one part of a file: its first or last lines or bytes, or all but them")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
# Without the debugging information of a RelWithDebInfo build.
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # A zip is unpacked where it is wanted: the program at its top, beside its documents.
  install(TARGETS velna RUNTIME DESTINATION .)
  install(FILES README.md docs/usage.md DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
  set(CPACK_PACKAGE_FILE_NAME "velna-${PROJECT_VERSION}-windows-x86_64")
else()
  install(TARGETS velna RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(EXISTS ${PROJECT_SOURCE_DIR}/velna.1)
    # A Debian package keeps its manual pages compressed.
    find_program(VELNA_GZIP gzip)
    if(VELNA_GZIP)
      add_custom_command(
        OUTPUT ${PROJECT_BINARY_DIR}/velna.1.gz
        COMMAND ${VELNA_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/velna.1 > ${PROJECT_BINARY_DIR}/velna.1.gz
        DEPENDS ${PROJECT_SOURCE_DIR}/velna.1
        VERBATIM)
      add_custom_target(velna_manual ALL DEPENDS ${PROJECT_BINARY_DIR}/velna.1.gz)
      install(FILES ${PROJECT_BINARY_DIR}/velna.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    else()
      install(FILES velna.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
  endif()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "VELNA maintainers")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # The C library is the one shared library the program loads; dpkg-shlibdeps names its version.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

# The cron recipe, as a command beside the program it runs (it looks there first, since cron's
# PATH leaves out /usr/local/bin), with its manual page.
if(NOT WIN32)
  install(PROGRAMS examples/trim-log.sh DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME velna-trim-log)
  find_program(VELNA_GZIP gzip)
  if(VELNA_GZIP)
    add_custom_command(
      OUTPUT ${PROJECT_BINARY_DIR}/velna-trim-log.1.gz
      COMMAND ${VELNA_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/velna-trim-log.1
              > ${PROJECT_BINARY_DIR}/velna-trim-log.1.gz
      DEPENDS ${PROJECT_SOURCE_DIR}/velna-trim-log.1
      VERBATIM)
    add_custom_target(velna_trim_log_manual ALL DEPENDS ${PROJECT_BINARY_DIR}/velna-trim-log.1.gz)
    install(FILES ${PROJECT_BINARY_DIR}/velna-trim-log.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES velna-trim-log.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endif()

include(CPack)
