# Every folder that `cmake --install` or CPack creates gets 0755, whatever the umask of the one
# who installs: a packager's umask 077 would otherwise give the package 0700 folders that only
# root may enter. CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS alone does not do it (CMake 3.25
# creates the folders through the umask all the same), so one rule, run after all others,
# opens up what the install made: each folder on the way to an installed file, below the nearest
# folder that was there when the install began (DESTDIR's or the prefix's), whose mode is
# exactly what a new folder gets under this umask. A folder that was there with a mode of its
# own (/usr/local/share, 2775) keeps it; a set-group-ID bit that a new folder inherited stays.
# It walks up from the files that were installed, so folders of any install rule, in any file
# or subdirectory, are covered.
set(velna_directory_permissions
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${velna_directory_permissions})
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${velna_directory_permissions})

# Before any other rule: the nearest folder that is there already, at or above DESTDIR (or the
# prefix, without DESTDIR). Only folders below it can be the install's own.
install(
  CODE [=[
  if(NOT "$ENV{DESTDIR}" STREQUAL "")
    set(velna_top "$ENV{DESTDIR}")
  else()
    set(velna_top "${CMAKE_INSTALL_PREFIX}")
  endif()
  cmake_path(ABSOLUTE_PATH velna_top NORMALIZE)
  while(NOT IS_DIRECTORY "${velna_top}")
    cmake_path(GET velna_top PARENT_PATH velna_top)
  endwhile()
]=]
  ALL_COMPONENTS)

function(velna_open_installed_folders)
  install(
    CODE [=[
    set(velna_folders)
    foreach(velna_file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
      cmake_path(GET velna_file PARENT_PATH velna_folder)
      set(velna_folder "$ENV{DESTDIR}${velna_folder}")
      cmake_path(ABSOLUTE_PATH velna_folder NORMALIZE)
      # Up to the folder that was there; the install script runs under no policy settings, so a
      # plain variable ends the walk.
      cmake_path(IS_PREFIX velna_top "${velna_folder}" NORMALIZE velna_below)
      while(velna_below)
        cmake_path(COMPARE "${velna_folder}" EQUAL "${velna_top}" velna_at_top)
        if(velna_at_top)
          set(velna_below FALSE)
        else()
          list(APPEND velna_folders "${velna_folder}")
          cmake_path(GET velna_folder PARENT_PATH velna_folder)
        endif()
      endwhile()
    endforeach()
    list(REMOVE_DUPLICATES velna_folders)
    if(velna_folders)
      execute_process(
        COMMAND sh -c [[
          made=$(printf %o $((0777 & ~$(umask))))
          masked=$(printf %o $((0777 & $(umask))))
          [ "$made" = 755 ] ||
            find "$@" -prune -type d -perm -"$made" ! -perm /"$masked" -exec chmod 755 {} +
        ]] sh ${velna_folders}
        COMMAND_ERROR_IS_FATAL ANY)
    endif()
  ]=]
    ALL_COMPONENTS)
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL velna_open_installed_folders)
