# The export table of varlune.dll must be the documented interface, name for
# name, as the Linux build's dynamic symbol table is. The check runs on the
# build host, reading the DLL with the toolchain's objdump.
find_program(VARLUNE_OBJDUMP NAMES x86_64-w64-mingw32-objdump objdump NO_CMAKE_FIND_ROOT_PATH)
add_test(NAME exported_symbols
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_exports.sh --pe ${VARLUNE_OBJDUMP}
                 $<TARGET_FILE:varlune> ${CMAKE_CURRENT_LIST_DIR}/exports)
