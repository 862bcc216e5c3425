# The export table of varlune.dll must be the documented interface, name for
# name, as the Linux build's dynamic symbol table is. The check runs on the
# build host, reading the DLL with the toolchain's objdump.
find_program(VARLUNE_OBJDUMP NAMES x86_64-w64-mingw32-objdump objdump NO_CMAKE_FIND_ROOT_PATH)
add_test(NAME exported_symbols
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_exports.sh --pe ${VARLUNE_OBJDUMP}
                 $<TARGET_FILE:varlune> ${CMAKE_CURRENT_LIST_DIR}/exports)

# A program built as a user builds it, against the public headers and the
# import library alone, reads every exported variable right under wine64.
add_test(NAME exported_variables_from_a_program
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/windows_consumer.sh ${CMAKE_C_COMPILER}
                 ${PROJECT_SOURCE_DIR}/include $<TARGET_LINKER_FILE:varlune> $<TARGET_FILE:varlune>
                 ${CMAKE_CURRENT_LIST_DIR}/exported_variables.c)
set_tests_properties(exported_variables_from_a_program PROPERTIES SKIP_RETURN_CODE 77)
