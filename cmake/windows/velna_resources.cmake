# The resources of velna.exe (cmake/windows/velna.rc.in): its application manifest, compiled by
# the toolchain's resource compiler (windres in the MinGW build) and linked into the program.
function(velna_windows_resources target)
  set(VELNA_MANIFEST_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0.0")
  set(VELNA_MANIFEST_FILE "${CMAKE_CURRENT_BINARY_DIR}/velna.exe.manifest")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/velna.exe.manifest ${VELNA_MANIFEST_FILE}
                 @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/velna.rc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/velna.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/velna.rc)
  # The manifest is read by the resource compiler, not included: a change to it must rebuild.
  set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/velna.rc APPEND PROPERTY OBJECT_DEPENDS
               ${VELNA_MANIFEST_FILE})
endfunction()
