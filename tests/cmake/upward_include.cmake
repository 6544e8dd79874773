# cmake -DCXX=compiler -DLAYERS=build/layers -DWORK=dir -P upward_include.cmake
# An upward include does not compile: a one-line source compiled against a
# layer's include tree finds the headers of that layer and those below it,
# and a header of a higher layer is not found at all.

set(faults)

# compile_case(layer header expect): expect "compiles" or "not-found".
function(compile_case layer header expect)
    string(MAKE_C_IDENTIFIER "${layer}_${header}" stem)
    set(source ${WORK}/${stem}.cpp)
    file(WRITE ${source} "#include \"${header}\"\n")
    execute_process(COMMAND ${CXX} -m32 -std=c++20 -fsyntax-only -Wall -Wextra -Werror
                            -I${LAYERS}/${layer} ${source}
                    RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
    if(expect STREQUAL "compiles")
        if(NOT result EQUAL 0)
            list(APPEND faults "the ${layer} layer cannot include ${header}: ${errors}")
        endif()
    elseif(result EQUAL 0)
        list(APPEND faults "the ${layer} layer includes ${header}, a header of a higher layer")
    else()
        string(FIND "${errors}" "${header}" at)
        if(at EQUAL -1)
            list(APPEND faults "the ${layer} layer's include of ${header} failed for another reason: ${errors}")
        endif()
    endif()
    set(faults ${faults} PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY ${WORK})
# Each layer's own header compiles, and the next layer's is not found.
compile_case(engines engines/utf8.h compiles)
compile_case(engines kernel/dev/platform.h not-found)
compile_case(engines gui/video.h not-found)
compile_case(platform kernel/dev/platform.h compiles)
compile_case(platform kernel/shell.h not-found)
compile_case(platform gui/video.h not-found)
compile_case(video gui/video.h compiles)
compile_case(video gui/desktop_entry.h not-found)
compile_case(desktop gui/desktop_entry.h compiles)
compile_case(desktop kernel/kernel.h not-found)
compile_case(boot kernel/kernel.h compiles)
compile_case(boot gui/desktop_entry.h compiles)

if(faults)
    list(JOIN faults "\n" text)
    message(FATAL_ERROR "${text}")
endif()
