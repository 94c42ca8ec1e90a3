# Fails when a product file includes from a floor its own floor does not stand on.
#   cmake -DVELNA_SOURCE_DIR=<repository> -DVELNA_FLOORS=<floor:base+base,...> -P cmake/check_layers.cmake
#
# Every product library has the repository root as its include directory, so an include that
# climbs would compile and link; this check is what keeps the floors. VELNA_FLOORS is the graph
# the libraries are linked by (cmake/velna_libraries.cmake), each entry a floor and the floors it
# stands on. A file may include its own floor and every floor reachable below it. A floor is a
# top folder, or a system's folder inside platform/ (posix/, windows/, simulated/); a system's
# folder that the graph does not name (the other host's) stands on platform/ alone. No floor
# includes a system's folder but that system itself: the process entry asks the interface for the
# host's platform (platform/host_platform.h).
cmake_minimum_required(VERSION 3.25)

if(NOT VELNA_FLOORS)
  message(FATAL_ERROR "check_layers: pass the floors as -DVELNA_FLOORS=floor:base+base,...")
endif()
string(REPLACE "," ";" graph "${VELNA_FLOORS}")

set(floors "")
foreach(entry IN LISTS graph)
  string(REPLACE ":" ";" pair "${entry}:")
  list(GET pair 0 floor)
  list(GET pair 1 bases)
  string(REPLACE "+" ";" bases "${bases}")
  list(APPEND floors ${floor})
  set(bases_of_${floor} ${bases})
endforeach()
file(GLOB systems LIST_DIRECTORIES true RELATIVE "${VELNA_SOURCE_DIR}/platform"
  "${VELNA_SOURCE_DIR}/platform/*")
foreach(system IN LISTS systems)
  if(IS_DIRECTORY "${VELNA_SOURCE_DIR}/platform/${system}" AND NOT system IN_LIST floors)
    list(APPEND floors ${system})
    set(bases_of_${system} platform)
  endif()
endforeach()

# The floors each floor may include: itself and, transitively, what it stands on.
foreach(floor IN LISTS floors)
  set(reach ${floor})
  set(todo ${bases_of_${floor}})
  while(todo)
    list(POP_FRONT todo next)
    if(NOT next IN_LIST reach)
      list(APPEND reach ${next})
      list(APPEND todo ${bases_of_${next}})
    endif()
  endwhile()
  set(reach_of_${floor} ${reach})
endforeach()

# The floor a repository path belongs to, or "" when it is no product file.
function(floor_of path out)
  set(result "")
  if(path MATCHES "^platform/([^/]+)/")
    set(result "${CMAKE_MATCH_1}")
  elseif(path MATCHES "^([^/]+)/")
    set(result "${CMAKE_MATCH_1}")
  endif()
  if(NOT result IN_LIST floors)
    set(result "")
  endif()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

set(top_folders "")
foreach(floor IN LISTS floors)
  if(IS_DIRECTORY "${VELNA_SOURCE_DIR}/${floor}")
    list(APPEND top_folders ${floor})
  endif()
endforeach()

set(failures "")
foreach(folder IN LISTS top_folders)
  file(GLOB_RECURSE files RELATIVE "${VELNA_SOURCE_DIR}"
    "${VELNA_SOURCE_DIR}/${folder}/*.h" "${VELNA_SOURCE_DIR}/${folder}/*.cpp")
  foreach(file IN LISTS files)
    floor_of("${file}" own)
    file(STRINGS "${VELNA_SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
      floor_of("${included}" theirs)
      if(theirs STREQUAL "")
        list(APPEND failures "${file}: includes ${included}, which is not part of the product")
      elseif(NOT theirs IN_LIST reach_of_${own})
        list(APPEND failures
          "${file}: includes ${included} from ${theirs}/, which ${own}/ does not stand on")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Includes against the floors:\n  ${text}")
endif()
