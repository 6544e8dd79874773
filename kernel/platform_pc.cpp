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

namespace {

constexpr uint32_t eflags_id = 1u << 21;

// A processor has CPUID when it lets the EFLAGS ID bit change: a 386 and the
// early 486s keep it fixed, and CPUID is an invalid opcode there. EFLAGS is
// put back as it was.
bool has_cpuid() {
    uint32_t original, changed;
    asm volatile("pushfl\n\t"
                 "popl %0\n\t"
                 "movl %0, %1\n\t"
                 "xorl %2, %1\n\t"
                 "pushl %1\n\t"
                 "popfl\n\t"
                 "pushfl\n\t"
                 "popl %1\n\t"
                 "pushl %0\n\t"
                 "popfl"
                 : "=&r"(original), "=&r"(changed)
                 : "i"(eflags_id)
                 : "cc");
    return ((original ^ changed) & eflags_id) != 0;
}

}  // namespace

void pc_cpuid(uint32_t leaf, uint32_t regs[4]) {
    if (!has_cpuid()) {
        regs[0] = regs[1] = regs[2] = regs[3] = 0;
        return;
    }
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

const uint8_t *pc_physical(uint64_t address, uint32_t length) {
    if (address == 0 || length == 0 || address >= 0x100000000ull || length > 0x100000000ull - address) return nullptr;
    return reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(address));
}

void pc_fill32(uint32_t *destination, uint32_t value, uint32_t count) {
    asm volatile("rep stosl" : "+D"(destination), "+c"(count) : "a"(value) : "memory");
}

// GCC emits calls to these for block copies even with -ffreestanding. Whole
// words first: under an emulator every string-instruction step costs about
// the same, so four bytes a step is four times faster.
extern "C" {

void *memcpy(void *destination, const void *source, size_t count) {
    void *result = destination;
    size_t words = count >> 2, bytes = count & 3;
    asm volatile("rep movsl" : "+D"(destination), "+S"(source), "+c"(words) : : "memory");
    asm volatile("rep movsb" : "+D"(destination), "+S"(source), "+c"(bytes) : : "memory");
    return result;
}

void *memmove(void *destination, const void *source, size_t count) {
    if (destination <= source || static_cast<const char *>(source) + count <= destination) {
        return memcpy(destination, source, count);
    }
    // The destination overlaps above the source: copy from the top down, the
    // odd bytes first, then whole words.
    void *result = destination;
    size_t bytes = count & 3, words = count >> 2;
    unsigned char *d = static_cast<unsigned char *>(destination) + count - 1;
    const unsigned char *s = static_cast<const unsigned char *>(source) + count - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(bytes) : : "memory");
    d -= 3;
    s -= 3;
    asm volatile("std\n\trep movsl\n\tcld" : "+D"(d), "+S"(s), "+c"(words) : : "memory");
    return result;
}

void *memset(void *destination, int value, size_t count) {
    void *result = destination;
    const uint32_t pattern = 0x01010101u * static_cast<uint8_t>(value);
    size_t words = count >> 2, bytes = count & 3;
    asm volatile("rep stosl" : "+D"(destination), "+c"(words) : "a"(pattern) : "memory");
    asm volatile("rep stosb" : "+D"(destination), "+c"(bytes) : "a"(pattern) : "memory");
    return result;
}

int memcmp(const void *a, const void *b, size_t count) {
    const unsigned char *x = static_cast<const unsigned char *>(a);
    const unsigned char *y = static_cast<const unsigned char *>(b);
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        uint32_t p, q;
        __builtin_memcpy(&p, x + i, 4);
        __builtin_memcpy(&q, y + i, 4);
        if (p != q) break;
    }
    for (; i < count; ++i) {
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
