# varlune_install_program(TARGET DESTINATION DIR): installs a program of the
# suite into DIR (a path relative to the prefix, such as
# ${CMAKE_INSTALL_BINDIR}) with an RPATH that finds the library from the
# program's own folder, so that the installed tree runs wherever it is put
# and with no environment at all. Every installed program goes through here.
function(varlune_install_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESTINATION" "")
  if(NOT arg_DESTINATION)
    message(FATAL_ERROR "varlune_install_program(${target}): DESTINATION is missing")
  endif()
  if(NOT WIN32)
    # Both folders under one prefix: the relative path holds for any prefix
    # given at install time, and for the 64- and 32-bit library folders.
    cmake_path(ABSOLUTE_PATH arg_DESTINATION BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX}
               OUTPUT_VARIABLE program_dir)
    cmake_path(RELATIVE_PATH CMAKE_INSTALL_FULL_LIBDIR BASE_DIRECTORY ${program_dir}
               OUTPUT_VARIABLE libdir_from_program)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${libdir_from_program}")
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${arg_DESTINATION})
endfunction()
