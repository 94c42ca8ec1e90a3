# The product's libraries, one per folder, each linking only to the floors below it:
#
#   driver -> cut -> lines -> platform   (posix or windows, and simulated, beside the platform
#             cut -> run   -> platform    interface, on top of it)
#
# lines/ (how lines are found) and run/ (what a run is and how it ends) stand side by side: the
# cuts use both, and neither knows the other.
#
# velna_product_libraries(<prefix>) makes <prefix>_driver, <prefix>_cut, ... from the one source
# list of each folder. The product calls it with the prefix velna; the fuzz build calls it again
# with its own prefix and adds its instrumentation to those targets, so both build the same lists.
# The process entry (driver/main.cpp) is not part of any library: tests run the program
# in-process.

set(VELNA_PLATFORM_SOURCES
  platform/buffered_byte_file.cpp
  platform/console.cpp
  platform/dos_error_text.cpp
  platform/exit_chain.cpp
  platform/input_spool.cpp
  platform/slash_path.cpp)
set(VELNA_POSIX_SOURCES
  platform/posix/host_platform.cpp
  platform/posix/interrupt.cpp
  platform/posix/mapping_guard.cpp
  platform/posix/posix_byte_file.cpp
  platform/posix/posix_console.cpp
  platform/posix/posix_errors.cpp
  platform/posix/posix_platform.cpp
  platform/posix/shared_folder_open.cpp)
set(VELNA_WINDOWS_SOURCES
  platform/windows/command_line_words.cpp
  platform/windows/host_platform.cpp
  platform/windows/spool_folder.cpp
  platform/windows/system_name.cpp
  platform/windows/wide_text.cpp
  platform/windows/windows_byte_file.cpp
  platform/windows/windows_console.cpp
  platform/windows/windows_errors.cpp
  platform/windows/windows_interrupt.cpp
  platform/windows/windows_platform.cpp)
set(VELNA_SIMULATED_SOURCES
  platform/simulated/simulated_byte_file.cpp
  platform/simulated/simulated_console.cpp
  platform/simulated/simulated_platform.cpp)
set(VELNA_RUN_SOURCES
  run/abort.cpp
  run/failure.cpp
  run/text_output.cpp)
set(VELNA_LINES_SOURCES
  lines/chunk_ring.cpp
  lines/fast_line_engine.cpp
  lines/long_line_reader.cpp
  lines/scan_kernels.cpp
  lines/stream_keeper.cpp
  lines/text_stream.cpp)
set(VELNA_CUT_SOURCES
  cut/byte_cut.cpp
  cut/copy_range.cpp
  cut/count_measure.cpp
  cut/create_emptied.cpp
  cut/create_output.cpp
  cut/cut_report.cpp
  cut/input_lines.cpp
  cut/line_cut.cpp
  cut/open_input.cpp
  cut/open_report.cpp
  cut/same_file.cpp
  cut/side_labels.cpp
  cut/stream_input.cpp)
set(VELNA_DRIVER_SOURCES
  driver/command_line.cpp
  driver/console_cursor.cpp
  driver/expand_path.cpp
  driver/help_screen.cpp
  driver/host_words.cpp
  driver/program_run.cpp
  driver/strings.cpp)

# The host's system beside the platform interface: the one implementation the product links
# (<prefix>_host), chosen per system here and nowhere else.
if(WIN32)
  set(VELNA_HOST_SYSTEM windows)
else()
  set(VELNA_HOST_SYSTEM posix)
endif()

# Each floor and the floors it stands on (its only direct links, joined by "+"), from the bottom
# up. The include check (cmake/check_layers.cmake) is handed the same list, so the floors a file
# may include from are the floors its library links.
set(VELNA_FLOORS
  platform:
  ${VELNA_HOST_SYSTEM}:platform
  simulated:platform
  lines:platform
  run:platform
  cut:lines+run
  driver:cut)

# The simulated platform serves only the tests and the fuzz targets: without them it is not
# built. <prefix>_LIBRARIES names the libraries made, for callers that add options to them all.
function(velna_product_libraries prefix)
  find_package(Threads REQUIRED)
  set(made)
  foreach(floor_and_base IN LISTS VELNA_FLOORS)
    string(REPLACE ":" ";" pair "${floor_and_base}:")
    list(GET pair 0 floor)
    list(GET pair 1 bases)
    if(floor STREQUAL "simulated" AND NOT VELNA_BUILD_TESTS AND NOT VELNA_FUZZ)
      continue()
    endif()
    list(APPEND made ${prefix}_${floor})
    string(REPLACE "+" ";" bases "${bases}")
    string(TOUPPER "${floor}" upper)
    list(TRANSFORM VELNA_${upper}_SOURCES PREPEND "${PROJECT_SOURCE_DIR}/" OUTPUT_VARIABLE sources)
    add_library(${prefix}_${floor} STATIC ${sources})
    target_include_directories(${prefix}_${floor} PUBLIC ${PROJECT_SOURCE_DIR})
    foreach(base IN LISTS bases)
      target_link_libraries(${prefix}_${floor} PUBLIC ${prefix}_${base})
    endforeach()
    # The include check below runs before any of them compiles.
    add_dependencies(${prefix}_${floor} velna_layers)
  endforeach()
  add_library(${prefix}_host ALIAS ${prefix}_${VELNA_HOST_SYSTEM})
  # The line engine's worker threads.
  target_link_libraries(${prefix}_lines PUBLIC Threads::Threads)
  set(${prefix}_LIBRARIES ${made} PARENT_SCOPE)
endfunction()
