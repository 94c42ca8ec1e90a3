# What `cmake --install` puts where, and the release packages CPack makes from it:
#   on Windows (the cross build)  velna-<version>-windows-x86_64.zip: the static velna.exe, the
#                                 licence, the README and the usage page
#   elsewhere                     a Debian package: the program and its manual page, and in
#                                 /usr/share/doc/velna the README, the usage page, the copyright
#                                 file and the changelog (cmake/debian/)
# Make them with `cpack` in the build folder; scripts/package.sh makes the Debian package from a
# build of its own and checks it with lintian.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME velna)
set(CPACK_PACKAGE_VENDOR "The VELNA developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "keeps one part of a file: its first or last lines or bytes, or all but them")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# Without the debugging information of a RelWithDebInfo build.
set(CPACK_STRIP_FILES ON)
# Folders as a package wants them (0755), whatever the umask of the one who builds it.
include(${CMAKE_CURRENT_LIST_DIR}/velna_install_folders.cmake)
# What cpack needs on this machine, checked before it starts.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/velna_cpack_tools.cmake)

if(WIN32)
  # A zip is unpacked where it is wanted: the program at its top, beside its documents.
  install(TARGETS velna RUNTIME DESTINATION .)
  install(FILES LICENSE README.md docs/usage.md DESTINATION .)
  # The manual page is the reference of the program's use, and Windows has no man: the zip
  # carries it as plain text, rendered where the build machine has groff.
  find_program(VELNA_GROFF groff)
  if(VELNA_GROFF)
    set(velna_manual_text ${PROJECT_BINARY_DIR}/velna.txt)
    add_custom_command(OUTPUT ${velna_manual_text}
      COMMAND ${CMAKE_COMMAND} -DGROFF=${VELNA_GROFF} -DPAGE=${PROJECT_SOURCE_DIR}/velna.1
              -DTEXT=${velna_manual_text} -P ${CMAKE_CURRENT_LIST_DIR}/render_manual.cmake
      DEPENDS ${PROJECT_SOURCE_DIR}/velna.1 ${CMAKE_CURRENT_LIST_DIR}/render_manual.cmake
      VERBATIM)
    add_custom_target(velna_manual_text ALL DEPENDS ${velna_manual_text})
    install(FILES ${velna_manual_text} DESTINATION .)
  else()
    message(NOTICE "groff not found: the Windows zip carries no velna.txt (apt-get install groff-base)")
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
  set(CPACK_PACKAGE_FILE_NAME "velna-${PROJECT_VERSION}-windows-x86_64")
else()
  # A Debian package keeps its manual pages and changelog compressed; gzip -n leaves out the
  # time stamp, so the same sources give the same package.
  find_program(VELNA_GZIP gzip)
  # velna_install_gzipped(<source> <installed name> <destination>): the file compressed when gzip
  # is there, as it is otherwise.
  function(velna_install_gzipped source name destination)
    if(VELNA_GZIP)
      set(packed ${PROJECT_BINARY_DIR}/packed/${name}.gz)
      add_custom_command(
        OUTPUT ${packed}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packed
        COMMAND ${VELNA_GZIP} -9 -n -c ${source} > ${packed}
        DEPENDS ${source}
        VERBATIM)
      string(MAKE_C_IDENTIFIER "velna_packed_${name}" target)
      add_custom_target(${target} ALL DEPENDS ${packed})
      install(FILES ${packed} DESTINATION ${destination})
    else()
      install(FILES ${source} DESTINATION ${destination} RENAME ${name})
    endif()
  endfunction()

  install(TARGETS velna RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # A stripped install (--strip, and CPack's) also drops the compiler's .comment and the .note
  # section, which nothing reads, as Debian's own packages do.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/velna\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()")
  velna_install_gzipped(${PROJECT_SOURCE_DIR}/velna.1 velna.1 ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md docs/usage.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The version is native (no Debian revision), so its changelog is changelog.gz.
  velna_install_gzipped(${PROJECT_SOURCE_DIR}/cmake/debian/changelog changelog
                        ${CMAKE_INSTALL_DOCDIR})

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "VELNA developers <velna@example.org>")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # The synopsis is the summary above; the paragraph after it is the long description.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "VELNA writes one part of an input file to a new output file: the first or last
lines, the whole lines within about a number of bytes, exactly a number of
bytes, or everything except that part, and then a short status report with
the sizes before and after the cut. It never changes its input, refuses an
output or report that is the input by any name, and ends every failure with
its own exit code and a line on standard error, so it is safe for trimming
log files from cron.")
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
