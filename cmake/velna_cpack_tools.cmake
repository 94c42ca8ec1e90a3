# Read by cpack before it makes a package: the tools that the Debian package needs, named with
# the packages that hold them, instead of CPack's "file utility is not available" halfway, or a
# package without its Depends line when dpkg-shlibdeps is missing (CPack only warns then).
if(CPACK_GENERATOR STREQUAL "DEB")
  set(velna_missing)
  foreach(tool_and_package IN ITEMS "file:file" "dpkg-shlibdeps:dpkg-dev")
    string(REPLACE ":" ";" tool_and_package "${tool_and_package}")
    list(GET tool_and_package 0 tool)
    list(GET tool_and_package 1 package)
    find_program(velna_found_${tool} ${tool})
    if(NOT velna_found_${tool})
      list(APPEND velna_missing ${package})
    endif()
  endforeach()
  if(velna_missing)
    list(JOIN velna_missing " " velna_missing)
    message(FATAL_ERROR "the Debian package needs file and dpkg-shlibdeps; install them with: "
                        "apt-get install ${velna_missing}")
  endif()
endif()
