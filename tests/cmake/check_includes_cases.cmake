# cmake -DCHECK=cmake/check_includes.cmake -DWORK=dir -P check_includes_cases.cmake
# The include check on small planted trees: each case writes its files under
# WORK, a map of their layers, runs the check and wants it to pass, or to fail
# naming the file and the fault.

set(faults)

# check_case(name expect message [layer path content]...): the files, each
# as its layer index, its path below the case's folder and its text.
function(check_case name expect message)
    set(dir ${WORK}/${name})
    file(REMOVE_RECURSE ${dir})
    set(map)
    set(files ${ARGN})
    while(files)
        list(POP_FRONT files layer path content)
        file(WRITE ${dir}/${path} "${content}\n")
        string(APPEND map "${layer} ${dir}/${path}\n")
    endwhile()
    file(WRITE ${dir}/files.txt "${map}")
    execute_process(COMMAND ${CMAKE_COMMAND} -DMAP=${dir}/files.txt -DSTAMP=${dir}/checked -P ${CHECK}
                    RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
    # CMake wraps a fatal message's lines; compare with every run of white
    # space as one space.
    string(REGEX REPLACE "[ \t\n]+" " " errors "${errors}")
    if(expect STREQUAL "pass")
        if(NOT result EQUAL 0 OR NOT EXISTS ${dir}/checked)
            list(APPEND faults "${name}: refused a clean tree: ${errors}")
        endif()
    else()
        string(FIND "${errors}" "${message}" at)
        if(result EQUAL 0 OR EXISTS ${dir}/checked)
            list(APPEND faults "${name}: passed, but must fail with \"${message}\"")
        elseif(at EQUAL -1)
            list(APPEND faults "${name}: failed without \"${message}\": ${errors}")
        endif()
    endif()
    set(faults ${faults} PARENT_SCOPE)
endfunction()

# Layers as the build numbers them: 1 platform and devices (kernel/dev/),
# 2 video, 3 the desktop, 4 the boot path and the shell (kernel/). Only gui/
# holds two layers in one folder: the video layer and the desktop's entry.
check_case(video_includes_the_desktop_entry_beside_it fail
    "gui/video.cpp: #include \"desktop_entry.h\" is a header of a higher layer"
    2 gui/video.cpp "#include \"video.h\"\n#include \"desktop_entry.h\""
    2 gui/video.h "#pragma once"
    3 gui/desktop_entry.h "#pragma once")
check_case(include_climbs_out_of_its_folder fail
    "kernel/dev/i8042.cpp: #include \"../shell.h\" climbs out of its folder"
    1 kernel/dev/i8042.cpp "#include \"../shell.h\""
    4 kernel/shell.h "#pragma once")
check_case(indented_include_of_a_higher_layer fail
    "gui/video.h: #include \"desktop_entry.h\" is a header of a higher layer"
    2 gui/video.h "#pragma once\n  #  include \"desktop_entry.h\""
    3 gui/desktop_entry.h "#pragma once")
check_case(down_and_sideways_pass pass ""
    1 kernel/dev/i8042.cpp "#include \"i8042.h\"\n#include \"gui/video.h\""
    1 kernel/dev/i8042.h "#pragma once"
    4 kernel/shell.cpp "#include \"shell.h\"\n#include \"i8042.h\"\n#include <stdint.h>"
    4 kernel/shell.h "#pragma once")

if(faults)
    list(JOIN faults "\n" text)
    message(FATAL_ERROR "${text}")
endif()
