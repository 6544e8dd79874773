/* Image layout: the multiboot2 header first at 1 MiB, then code, read-only
   data and data, each on its own 4 KiB boundary as its own loadable segment. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

PHDRS
{
    header PT_LOAD FLAGS(4);    /* R   */
    text   PT_LOAD FLAGS(5);    /* R X */
    rodata PT_LOAD FLAGS(4);    /* R   */
    data   PT_LOAD FLAGS(6);    /* R W */
}

SECTIONS
{
    . = 0x100000;
    __kernel_image_start = .;

    .multiboot_header : { KEEP(*(.multiboot_header)) } :header

    . = ALIGN(4096);
    .text : { *(.text.unlikely .text.unlikely.*) *(.text.startup .text.startup.*) *(.text .text.*) } :text

    . = ALIGN(4096);
    .rodata : { *(.rodata .rodata.*) } :rodata

    /* The kernel has no constructors: every static table is constant-initialised. */
    .init_array : { __init_array_start = .; *(.init_array .init_array.* .ctors .ctors.*) __init_array_end = .; } :rodata

    . = ALIGN(4096);
    .data : { *(.data .data.*) } :data

    . = ALIGN(4096);
    .bss : { *(.bss .bss.*) *(COMMON) } :data

    __kernel_image_end = .;

    /DISCARD/ : { *(.eh_frame .eh_frame_hdr .note .note.* .comment) }
}

ASSERT(header_start == 0x100000, "the multiboot2 header must be the first thing at 1 MiB")
ASSERT(header_end - header_start == 48, "the multiboot2 header is 48 bytes")
ASSERT(__init_array_end == __init_array_start, "static constructors are not run: make the table constexpr")
ASSERT(ADDR(.text) % 4096 == 0 && ADDR(.rodata) % 4096 == 0 && ADDR(.data) % 4096 == 0 && ADDR(.bss) % 4096 == 0, "segments start on 4 KiB boundaries")
