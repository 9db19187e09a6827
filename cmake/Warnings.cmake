# Warnings on, and errors, for the project's own targets.
function(quiplark_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                                             -Wold-style-cast -Wconversion -Wno-sign-conversion -Werror)
endfunction()
