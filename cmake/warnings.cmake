# Warnings apply to our own targets only; third-party sources (GoogleTest) keep
# theirs. They become errors only with VARLUNE_WERROR=ON (CI and scripts/test
# set it), so that a packager's newer compiler does not stop the build over a
# new warning.
set(VARLUNE_WARNINGS -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion)
if(VARLUNE_WERROR)
  list(APPEND VARLUNE_WARNINGS -Werror)
endif()
function(varlune_warnings target)
  target_compile_options(${target} PRIVATE ${VARLUNE_WARNINGS})
endfunction()
