# The layers of the source tree, lowest first, as the top-level CMakeLists.txt
# describes them. Each is compiled against an include tree of its own headers
# and those of the layers below it, generated in the build directory; a short
# include of a header beside the file ("utf8.h") is checked by
# check_includes.cmake. Each layer is one folder: kernel/dev/ holds the
# platform and the devices, kernel/ itself the boot path and the text shell.
set(PELKOR_LAYERS engines platform video desktop boot)

# PELKOR_<layer>_SOURCES and PELKOR_<layer>_HEADERS, and PELKOR_CORE_SOURCES
# with the sources of every layer; kernel/dev/platform_pc.cpp, the real
# platform, is PELKOR_PLATFORM_PC and in none of them.
function(pelkor_layer_files root)
    file(GLOB engines_list CONFIGURE_DEPENDS ${root}/engines/*.cpp ${root}/engines/*.h)
    file(GLOB platform_list CONFIGURE_DEPENDS ${root}/kernel/dev/*.cpp ${root}/kernel/dev/*.h)
    list(REMOVE_ITEM platform_list ${root}/kernel/dev/platform_pc.cpp)
    file(GLOB video_list CONFIGURE_DEPENDS ${root}/gui/*.cpp ${root}/gui/*.h ${root}/gui/look/*.cpp ${root}/gui/look/*.h)
    list(REMOVE_ITEM video_list ${root}/gui/desktop_entry.h)
    file(GLOB desktop_list CONFIGURE_DEPENDS ${root}/gui/desktop/*.cpp ${root}/gui/desktop/*.h)
    list(APPEND desktop_list ${root}/gui/desktop_entry.h)
    file(GLOB boot_list CONFIGURE_DEPENDS ${root}/kernel/*.cpp ${root}/kernel/*.h)
    set(core)
    foreach(layer ${PELKOR_LAYERS})
        set(sources ${${layer}_list})
        set(headers ${${layer}_list})
        list(FILTER sources INCLUDE REGEX "\\.cpp$")
        list(FILTER headers INCLUDE REGEX "\\.h$")
        set(PELKOR_${layer}_SOURCES ${sources} PARENT_SCOPE)
        set(PELKOR_${layer}_HEADERS ${headers} PARENT_SCOPE)
        list(APPEND core ${sources})
    endforeach()
    set(PELKOR_CORE_SOURCES ${core} PARENT_SCOPE)
    set(PELKOR_PLATFORM_PC ${root}/kernel/dev/platform_pc.cpp PARENT_SCOPE)
endfunction()

# Writes a forwarding header for each of headers under dir, at its path
# relative to root; removes forwarders left from headers that are gone.
function(pelkor_include_tree dir root)
    set(wanted)
    foreach(h ${ARGN})
        file(RELATIVE_PATH rel ${root} ${h})
        list(APPEND wanted ${dir}/${rel})
        file(CONFIGURE OUTPUT ${dir}/${rel} CONTENT "#include \"${h}\"\n")
    endforeach()
    file(GLOB_RECURSE present ${dir}/*.h)
    foreach(f ${present})
        if(NOT f IN_LIST wanted)
            file(REMOVE ${f})
        endif()
    endforeach()
endfunction()

# The include trees, one per layer, in ${CMAKE_BINARY_DIR}/layers/<layer>,
# and the include check: PELKOR_INCLUDE_CHECK is a file that exists once the
# short includes of every layered file are found to point down or sideways.
function(pelkor_layer_trees root)
    set(visible)
    set(index 0)
    set(map)
    foreach(layer ${PELKOR_LAYERS})
        list(APPEND visible ${PELKOR_${layer}_HEADERS})
        pelkor_include_tree(${CMAKE_BINARY_DIR}/layers/${layer} ${root} ${visible})
        foreach(f ${PELKOR_${layer}_SOURCES} ${PELKOR_${layer}_HEADERS})
            string(APPEND map "${index} ${f}\n")
        endforeach()
        math(EXPR index "${index} + 1")
    endforeach()
    string(APPEND map "1 ${PELKOR_PLATFORM_PC}\n")
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/layers/files.txt CONTENT "${map}")
    set(all)
    foreach(layer ${PELKOR_LAYERS})
        list(APPEND all ${PELKOR_${layer}_SOURCES} ${PELKOR_${layer}_HEADERS})
    endforeach()
    set(stamp ${CMAKE_BINARY_DIR}/layers/includes.checked)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DMAP=${CMAKE_BINARY_DIR}/layers/files.txt -DSTAMP=${stamp}
                -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_includes.cmake
        DEPENDS ${all} ${PELKOR_PLATFORM_PC} ${CMAKE_BINARY_DIR}/layers/files.txt
                ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_includes.cmake
        COMMENT "Checking that short includes do not climb a layer")
    add_custom_target(pelkor_include_check DEPENDS ${stamp})
endfunction()

# pelkor_layers(<flavour> PLATFORM <sources...> OPTIONS <options...>): one
# OBJECT library per layer, <flavour>_<layer>, compiled with the options; the
# PLATFORM sources (the real platform or the fakes) join the platform layer.
# PELKOR_<flavour>_OBJECTS lists the objects of them all, lowest layer first.
function(pelkor_layers flavour)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PLATFORM;OPTIONS")
    set(objects)
    foreach(layer ${PELKOR_LAYERS})
        set(sources ${PELKOR_${layer}_SOURCES})
        if(layer STREQUAL "platform")
            list(APPEND sources ${arg_PLATFORM})
        endif()
        add_library(${flavour}_${layer} OBJECT ${sources})
        target_include_directories(${flavour}_${layer} PRIVATE ${CMAKE_BINARY_DIR}/layers/${layer})
        target_compile_options(${flavour}_${layer} PRIVATE ${arg_OPTIONS})
        add_dependencies(${flavour}_${layer} pelkor_include_check)
        list(APPEND objects $<TARGET_OBJECTS:${flavour}_${layer}>)
    endforeach()
    set(PELKOR_${flavour}_OBJECTS ${objects} PARENT_SCOPE)
endfunction()
