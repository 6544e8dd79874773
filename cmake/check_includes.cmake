# cmake -DMAP=files.txt -DSTAMP=file -P check_includes.cmake
# The compiler finds a quoted include beside the including file before it
# searches the layer's include tree, so an include that resolves there is
# checked here: it must not name a file of a higher layer, and no include
# may climb out of its folder with "..". MAP holds "<layer index> <path>" lines.
file(STRINGS ${MAP} lines)
set(paths)
foreach(line ${lines})
    string(REGEX MATCH "^([0-9]+) (.*)$" _ ${line})
    set(layer_of_${CMAKE_MATCH_2} ${CMAKE_MATCH_1})
    list(APPEND paths ${CMAKE_MATCH_2})
endforeach()

set(faults)
foreach(path ${paths})
    get_filename_component(dir ${path} DIRECTORY)
    file(STRINGS ${path} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(inc ${includes})
        string(REGEX MATCH "\"([^\"]+)\"" _ "${inc}")
        set(name ${CMAKE_MATCH_1})
        if(name MATCHES "(^|/)\\.\\.(/|$)")
            list(APPEND faults "${path}: #include \"${name}\" climbs out of its folder; name it from the repository root")
            continue()
        endif()
        set(beside ${dir}/${name})
        if(EXISTS ${beside} AND DEFINED layer_of_${beside})
            if(layer_of_${beside} GREATER layer_of_${path})
                list(APPEND faults "${path}: #include \"${name}\" is a header of a higher layer")
            endif()
        endif()
    endforeach()
endforeach()

if(faults)
    list(JOIN faults "\n" text)
    message(FATAL_ERROR "${text}")
endif()
file(TOUCH ${STAMP})
