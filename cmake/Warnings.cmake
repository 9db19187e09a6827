# Warnings on, and errors, for the project's own targets.
# clang-cl takes -Wall for /Wall, every warning there is: /W4 is -Wall -Wextra.
function(quiplark_warnings target)
    if(MSVC)
        set(base /W4)
    else()
        set(base -Wall -Wextra)
    endif()
    target_compile_options(${target} PRIVATE ${base} -Wpedantic -Wshadow
                                             -Wold-style-cast -Wconversion -Wno-sign-conversion -Werror)
endfunction()
