# The suite's own MIB modules against libsmi: smilint finds nothing in them,
# and our parser reads them without a warning into the tree libsmi sees.
# They import only the IETF modules fetched for the MIB parser's tests.
set(suite_mib_files ${VARLUNE_SUITE_MIBS})
list(TRANSFORM suite_mib_files PREPEND ${PROJECT_SOURCE_DIR}/mibs/)
add_test(NAME suite_mibs_smilint
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/smilint_clean.py
                 ${CMAKE_BINARY_DIR}/mibs/ietf -- ${suite_mib_files})
set_tests_properties(suite_mibs_smilint PROPERTIES SKIP_RETURN_CODE 77
                     FIXTURES_REQUIRED mib_modules TIMEOUT 60)

list(JOIN VARLUNE_SUITE_MIBS "," suite_mib_names)
add_test(NAME suite_mibs_libsmi_compare
         COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/snmplib/mib/compare_with_libsmi.py
                 --modules ${suite_mib_names} --warnings 1
                 $<TARGET_FILE:mib_tree_dump> ${PROJECT_SOURCE_DIR}/mibs ${CMAKE_BINARY_DIR}/mibs/ietf)
set_tests_properties(suite_mibs_libsmi_compare PROPERTIES SKIP_RETURN_CODE 77
                     FIXTURES_REQUIRED mib_modules
                     ENVIRONMENT "SNMP_IGNORE_WINDOWS_REGISTRY=1" TIMEOUT 60)
