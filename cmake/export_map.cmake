# Writes the linker version script of the shared library from the export
# lists: one documented name per line in each LIST_DIR/*.txt ('#' starts a
# comment). Every listed name is global, everything else local, so that
# C++ internals, template instantiations and test seams stay out of the
# dynamic symbol table whatever their visibility attribute says.
# With -DFORMAT=def it writes the module definition file of the Windows DLL
# instead, whose EXPORTS are the same names, the variables that the public
# headers under HEADER_DIR declare marked DATA.
#   cmake -DLIST_DIR=... -DOUTPUT=... [-DFORMAT=def -DHEADER_DIR=...] -P export_map.cmake
cmake_policy(VERSION 3.25)
file(GLOB lists "${LIST_DIR}/*.txt")
list(SORT lists)
set(names "")
foreach(list_file IN LISTS lists)
  file(STRINGS "${list_file}" lines)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
      message(FATAL_ERROR "${list_file}: not a C identifier: '${line}'")
    endif()
    list(APPEND names "${line}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
if(FORMAT STREQUAL "def")
  # Variables are exported as DATA: the import library then gives programs
  # their import-table entry only, never a code thunk under the variable's
  # name. The public headers tell which names are variables.
  set(data_names "")
  if(HEADER_DIR)
    file(GLOB_RECURSE headers "${HEADER_DIR}/*.h")
    foreach(header IN LISTS headers)
      file(STRINGS "${header}" declarations REGEX "VARLUNE_EXPORT_DATA extern ")
      foreach(declaration IN LISTS declarations)
        if(declaration MATCHES "([A-Za-z_][A-Za-z0-9_]*)(\\[[^]]*\\])?;")
          list(APPEND data_names "${CMAKE_MATCH_1}")
        endif()
      endforeach()
    endforeach()
  endif()
  set(text "; Generated from ${LIST_DIR}: do not edit.\nLIBRARY varlune.dll\nEXPORTS\n")
  foreach(name IN LISTS names)
    if(name IN_LIST data_names)
      string(APPEND text "    ${name} DATA\n")
    else()
      string(APPEND text "    ${name}\n")
    endif()
  endforeach()
  file(WRITE "${OUTPUT}" "${text}")
  return()
endif()
set(text "/* Generated from ${LIST_DIR}: do not edit. */\n{\n  global:\n")
foreach(name IN LISTS names)
  string(APPEND text "    ${name};\n")
endforeach()
string(APPEND text "  local:\n    *;\n};\n")
file(WRITE "${OUTPUT}" "${text}")
