# Warnings apply to our own targets only; third-party sources (GoogleTest) keep
# theirs. They become errors only with VARLUNE_WERROR=ON (CI and scripts/test
# set it), so that a packager's newer compiler does not stop the build over a
# new warning.
set(VARLUNE_WARNINGS -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion)
if(VARLUNE_WERROR)
  list(APPEND VARLUNE_WARNINGS -Werror)
  # g++ 12 at -O3 reports -Wrestrict inside std::string's own inlined code
  # for a literal joined to a string (GCC bug 105329); it stays a warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND VARLUNE_WARNINGS -Wno-error=restrict)
  endif()
endif()
function(varlune_warnings target)
  target_compile_options(${target} PRIVATE ${VARLUNE_WARNINGS})
endfunction()
