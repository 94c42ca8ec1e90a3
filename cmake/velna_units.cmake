# The systemd units of the cron recipe: a template service that trims the log named by its
# instance, and a daily timer for it. The service names the recipe by its installed path, and
# that path is known only when installing: /usr/local/bin for `cmake --install`, /usr/bin for
# the Debian package (CPack installs with its own prefix). So the service is made from its
# template at install time, under lib/systemd/system of the prefix, where systemd looks in both
# /usr/local and /usr.
#
# Installs of one build tree may run at once (the tests install it into several prefixes side by
# side), so each install makes its service under a name of its own and removes it afterwards: a
# shared file in the build tree would let one install ship the path another one wrote.
if(NOT WIN32)
  set(velna_unit_dir lib/systemd/system)
  set(velna_unit_template ${PROJECT_SOURCE_DIR}/examples/systemd/velna-trim-log@.service.in)
  set(velna_unit_scratch ${PROJECT_BINARY_DIR}/units)
  install(CODE "
    if(IS_ABSOLUTE \"${CMAKE_INSTALL_BINDIR}\")
      set(VELNA_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    else()
      set(VELNA_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    endif()
    string(RANDOM LENGTH 16 velna_unit_tag)
    set(velna_unit_made \"${velna_unit_scratch}/\${velna_unit_tag}/velna-trim-log@.service\")
    configure_file(\"${velna_unit_template}\" \"\${velna_unit_made}\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${velna_unit_dir}\" TYPE FILE
         FILES \"\${velna_unit_made}\")
    file(REMOVE_RECURSE \"${velna_unit_scratch}/\${velna_unit_tag}\")")
  install(FILES ${PROJECT_SOURCE_DIR}/examples/systemd/velna-trim-log@.timer
          DESTINATION ${velna_unit_dir})
endif()
