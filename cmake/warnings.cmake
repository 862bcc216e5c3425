# Warnings apply to our own targets only; third-party sources (GoogleTest) keep theirs.
set(VARLUNE_WARNINGS -Wall -Wextra -Werror -Wshadow -Wconversion -Wno-sign-conversion)
function(varlune_warnings target)
  target_compile_options(${target} PRIVATE ${VARLUNE_WARNINGS})
endfunction()
