/* The multiboot2 header and the entry stub. The header is the image's first
   48 bytes (the linker script puts it at 0x100000); the loader takes the
   entry point and load addresses from the ELF program headers. */

#define MB2_MAGIC 0xE85250D6
#define MB2_ARCH_I386 0
#define MB2_HEADER_LENGTH (header_end - header_start)

    .section .multiboot_header, "a"
    .balign 8
    .global header_start
header_start:
    .long MB2_MAGIC
    .long MB2_ARCH_I386
    .long MB2_HEADER_LENGTH
    .long -(MB2_MAGIC + MB2_ARCH_I386 + MB2_HEADER_LENGTH)
    /* Framebuffer request, not optional: 1280 x 720 at 32 bits per pixel. */
    .word 5
    .word 0
    .long 20
    .long 1280
    .long 720
    .long 32
    .long 0                 /* pads the next tag to an 8-byte boundary */
    /* End tag. */
    .word 0
    .word 0
    .long 8
    .global header_end
header_end:

    .section .bss
    .balign 16
    .global stack_bottom
stack_bottom:
    .skip 32768
    .global stack_top
stack_top:

    .section .text
    .global _start
    .type _start, @function
_start:
    cli
    cld
    movl $stack_top, %esp
    pushl %ebx              /* boot-information address: second argument */
    pushl %eax              /* multiboot2 magic: first argument */
    call kernel_main32
1:  hlt
    jmp 1b
    .size _start, . - _start

    .section .note.GNU-stack, "", @progbits
