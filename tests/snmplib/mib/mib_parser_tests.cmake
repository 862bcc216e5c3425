# The MIB parser's tools and tests against the IETF modules of Debian's
# erlang-snmp package, fetched into the build folder (scripts/fetch-mibs).
add_executable(mib_tree_dump ${CMAKE_CURRENT_LIST_DIR}/mib_tree_dump.cpp)
varlune_warnings(mib_tree_dump)
target_link_libraries(mib_tree_dump PRIVATE varlune_static)

# The modules are fetched at configure time; this fetches them again when
# that could not be done. Without them the tests that need them skip.
add_test(NAME mib_modules_fetch
         COMMAND sh -c "'${PROJECT_SOURCE_DIR}/scripts/fetch-mibs' '${CMAKE_BINARY_DIR}/mibs' || exit 77")
set_tests_properties(mib_modules_fetch PROPERTIES SKIP_RETURN_CODE 77 FIXTURES_SETUP mib_modules)

# With the fixture of display hints and refined conventions beside them.
# The build's MIB folder, which holds other texts of some of the same
# modules, is compared on its own (mib_written_modules_compare).
add_test(NAME mib_libsmi_compare
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/compare_with_libsmi.py
                 $<TARGET_FILE:mib_tree_dump> ${CMAKE_BINARY_DIR}/mibs/ietf ${CMAKE_BINARY_DIR}/mibs/otp
                 ${PROJECT_SOURCE_DIR}/tests/data/mibs/hints)
set_tests_properties(mib_libsmi_compare PROPERTIES SKIP_RETURN_CODE 77 FIXTURES_REQUIRED mib_modules
                     ENVIRONMENT "SNMP_IGNORE_WINDOWS_REGISTRY=1" TIMEOUT 300)

# Names to OIDs against pysnmp's resolver over the same modules (pysmi
# compiles them).
add_executable(mib_names_tool ${CMAKE_CURRENT_LIST_DIR}/mib_names_tool.cpp)
varlune_warnings(mib_names_tool)
target_link_libraries(mib_names_tool PRIVATE varlune_static)
add_test(NAME mib_pysnmp_names_compare
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/compare_with_pysnmp.py
                 $<TARGET_FILE:mib_names_tool> ${CMAKE_BINARY_DIR}/mibs/ietf)
set_tests_properties(mib_pysnmp_names_compare PROPERTIES SKIP_RETURN_CODE 77
                     FIXTURES_REQUIRED mib_modules
                     ENVIRONMENT "SNMP_IGNORE_WINDOWS_REGISTRY=1;SNMPCONFPATH=/nonexistent"
                     TIMEOUT 300)

# The display-hint renderings of the hint tests against pysnmp's
# prettyPrint; the table says where pysnmp differs.
add_test(NAME mib_pysnmp_hints_compare
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/compare_hints_with_pysnmp.py
                 ${PROJECT_SOURCE_DIR}/tests/data/mibs/hints/renderings ${CMAKE_BINARY_DIR}/mibs/ietf
                 ${PROJECT_SOURCE_DIR}/tests/data/mibs/hints)
set_tests_properties(mib_pysnmp_hints_compare PROPERTIES SKIP_RETURN_CODE 77
                     FIXTURES_REQUIRED mib_modules)

# The build's MIB folder as installed: the fetched modules and those written
# from pysnmp's compiled forms (scripts/mib-from-pysnmp, at configure time),
# with no allowance for defects and the written ones held against smilint
# and the compiled forms. Skips when the set-up could not write them.
add_test(NAME mib_written_modules_compare
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/compare_with_libsmi.py --strict
                 --generated ${VARLUNE_MIB_GENERATED_DIR}/text ${VARLUNE_MIB_GENERATED_DIR}/compiled
                 $<TARGET_FILE:mib_tree_dump> ${VARLUNE_BUILD_MIBDIR})
set_tests_properties(mib_written_modules_compare PROPERTIES SKIP_RETURN_CODE 77
                     ENVIRONMENT "SNMP_IGNORE_WINDOWS_REGISTRY=1" TIMEOUT 300)
