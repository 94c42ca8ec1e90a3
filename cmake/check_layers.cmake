# Fails when a product file includes from a floor above its own.
#   cmake -DVELNA_SOURCE_DIR=<repository> -P cmake/check_layers.cmake
#
# Every product library has the repository root as its include directory, so an upward include
# would compile and link; this check is what keeps the floors. From the top:
#   driver, cut, lines, run, support, platform.
# A file may include its own floor and any floor below it. Inside platform/, a system's folder
# (posix/, simulated/, windows/) is included only by itself and by the process entry
# (driver/main.cpp), which chooses the host's platform; the interface includes none of them.
cmake_minimum_required(VERSION 3.25)

set(floors platform support run lines cut driver)
set(failures "")
foreach(floor IN LISTS floors)
  file(GLOB_RECURSE files RELATIVE "${VELNA_SOURCE_DIR}"
    "${VELNA_SOURCE_DIR}/${floor}/*.h" "${VELNA_SOURCE_DIR}/${floor}/*.cpp")
  list(FIND floors ${floor} own_rank)
  foreach(file IN LISTS files)
    string(REGEX MATCH "^platform/([^/]+)/" own_system "${file}")
    set(own_system "${CMAKE_MATCH_1}")
    file(STRINGS "${VELNA_SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
      string(REGEX MATCH "^([^/]+)/" _ "${included}")
      set(included_floor "${CMAKE_MATCH_1}")
      list(FIND floors "${included_floor}" included_rank)
      if(included_rank LESS 0)
        list(APPEND failures "${file}: includes ${included}, which is not part of the product")
      elseif(included_rank GREATER own_rank)
        list(APPEND failures
          "${file}: includes ${included} from ${included_floor}/, a floor above ${floor}/")
      elseif(included MATCHES "^platform/([^/]+)/")
        set(included_system "${CMAKE_MATCH_1}")
        if(NOT included_system STREQUAL own_system AND NOT file STREQUAL "driver/main.cpp")
          list(APPEND failures
            "${file}: includes ${included}; only platform/${included_system}/ and the process entry may")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Includes against the floors:\n  ${text}")
endif()
