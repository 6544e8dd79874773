# The kernel's code generation, shared by the kernel image and by every build
# that measures or tests kernel code on the host (tests/bench, the host tests
# of the memory routines), so that what is measured is what ships.

# The image runs on a 386 and up: no CMOV, no FPU or SSE state is ever set up.
set(KERNEL_CXX_FLAGS -O2 -march=i386 -mtune=generic -ffreestanding -fno-exceptions -fno-rtti -fno-pic
    -fno-stack-protector -mgeneral-regs-only -nostdlib -fno-asynchronous-unwind-tables
    -fno-threadsafe-statics -fno-use-cxa-atexit)

# The image's link, beside -T boot/linker.ld.
set(KERNEL_LINK_OPTIONS -nostdlib -static -no-pie -Wl,-z,max-page-size=0x1000 -Wl,--build-id=none
    -Wl,-z,noexecstack)

# The memory routines must not be turned back into calls to themselves.
set(KERNEL_MEMORY_ROUTINE_FLAGS -fno-tree-loop-distribute-patterns)

# A hosted program has libc's memcpy, memmove, memset and memcmp and the fake
# platform's pc_* routines, so kernel code linked into one calls the kernel's
# memory routines, pc_fill32 and pc_video_copy by these names instead
# (objcopy renames).
set(KERNEL_HOSTED_RENAMES
    memcpy=kernel_memcpy memmove=kernel_memmove memset=kernel_memset memcmp=kernel_memcmp
    _Z9pc_fill32Pjjj=kernel_pc_fill32 _Z13pc_video_copyPjPKjj=kernel_pc_video_copy)

# pelkor_hosted_kernel_routines(<target> <source root>): a static library with
# kernel/dev/platform_pc.cpp compiled exactly as for the kernel, its memory
# routines and pc_fill32 renamed as above and every other symbol made local
# (its port and CPUID code is never called on the host). The linker-script
# symbols it reads become weak, so it links without the kernel's image.
function(pelkor_hosted_kernel_routines target root)
    add_library(${target}_compiled OBJECT ${root}/kernel/dev/platform_pc.cpp)
    target_include_directories(${target}_compiled PRIVATE ${root})
    target_compile_options(${target}_compiled PRIVATE
        -Wall -Wextra -Werror ${KERNEL_CXX_FLAGS} ${KERNEL_MEMORY_ROUTINE_FLAGS})
    set(arguments)
    foreach(pair ${KERNEL_HOSTED_RENAMES})
        string(REPLACE "=" ";" names ${pair})
        list(GET names 1 new_name)
        list(APPEND arguments --redefine-sym ${pair} --keep-global-symbol ${new_name})
    endforeach()
    set(renamed ${CMAKE_CURRENT_BINARY_DIR}/${target}.o)
    add_custom_command(OUTPUT ${renamed}
        COMMAND ${CMAKE_OBJCOPY} ${arguments} --weaken-symbol __kernel_image_start
                --weaken-symbol __kernel_image_end $<TARGET_OBJECTS:${target}_compiled> ${renamed}
        DEPENDS ${target}_compiled $<TARGET_OBJECTS:${target}_compiled>
        COMMAND_EXPAND_LISTS
        COMMENT "kernel memory routines under kernel_* names")
    add_library(${target} STATIC ${renamed})
    set_target_properties(${target} PROPERTIES LINKER_LANGUAGE CXX)
endfunction()
