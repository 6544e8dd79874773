// The real PC behind kernel/platform.h, and the four memory routines the
// compiler may call on its own in a freestanding build. Kernel build only.
#include "platform.h"

#include <stddef.h>

uint8_t pc_inb(uint16_t port) {
    uint8_t value;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

void pc_outb(uint16_t port, uint8_t value) {
    asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

void pc_cpuid(uint32_t leaf, uint32_t regs[4]) {
    asm volatile("cpuid"
                 : "=a"(regs[0]), "=b"(regs[1]), "=c"(regs[2]), "=d"(regs[3])
                 : "a"(leaf), "c"(0));
}

void pc_pause() { asm volatile("pause"); }

void pc_halt() { asm volatile("hlt"); }

volatile uint16_t *pc_vga_text() { return reinterpret_cast<volatile uint16_t *>(0xB8000); }

const uint8_t *pc_low_memory(uint32_t address) {
    if (address >= 0x100000u) return nullptr;
    return reinterpret_cast<const uint8_t *>(address);
}

void pc_fill32(uint32_t *destination, uint32_t value, uint32_t count) {
    asm volatile("rep stosl" : "+D"(destination), "+c"(count) : "a"(value) : "memory");
}

// GCC emits calls to these for block copies even with -ffreestanding.
extern "C" {

void *memcpy(void *destination, const void *source, size_t count) {
    void *result = destination;
    asm volatile("rep movsb" : "+D"(destination), "+S"(source), "+c"(count) : : "memory");
    return result;
}

void *memmove(void *destination, const void *source, size_t count) {
    void *result = destination;
    if (destination <= source || static_cast<const char *>(source) + count <= destination) {
        asm volatile("rep movsb" : "+D"(destination), "+S"(source), "+c"(count) : : "memory");
    } else {
        // Overlap with the destination above the source: copy from the top down.
        unsigned char *d = static_cast<unsigned char *>(destination) + count - 1;
        const unsigned char *s = static_cast<const unsigned char *>(source) + count - 1;
        asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
    }
    return result;
}

void *memset(void *destination, int value, size_t count) {
    void *result = destination;
    asm volatile("rep stosb" : "+D"(destination), "+c"(count) : "a"(value) : "memory");
    return result;
}

int memcmp(const void *a, const void *b, size_t count) {
    const unsigned char *x = static_cast<const unsigned char *>(a);
    const unsigned char *y = static_cast<const unsigned char *>(b);
    for (size_t i = 0; i < count; ++i) {
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

}

extern "C" char __kernel_image_start[];
extern "C" char __kernel_image_end[];

uint32_t pc_kernel_image_bytes() {
    return static_cast<uint32_t>(__kernel_image_end - __kernel_image_start);
}
