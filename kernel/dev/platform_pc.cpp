// The real PC behind kernel/dev/platform.h, and the four memory routines the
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

uint32_t pc_inl(uint16_t port) {
    uint32_t value;
    asm volatile("inl %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

void pc_outl(uint16_t port, uint32_t value) {
    asm volatile("outl %0, %1" : : "a"(value), "Nd"(port));
}

uint32_t pc_mmio_read32(uint32_t address) {
    uint32_t value;
    asm volatile("movl (%1), %0" : "=r"(value) : "r"(address) : "memory");
    return value;
}

void pc_mmio_write32(uint32_t address, uint32_t value) {
    asm volatile("movl %0, (%1)" : : "r"(value), "r"(address) : "memory");
}

void pc_cpuid(uint32_t leaf, uint32_t regs[4]) {
    if (!has_cpuid()) {
        regs[0] = regs[1] = regs[2] = regs[3] = 0;
        return;
    }
    asm volatile("cpuid"
                 : "=a"(regs[0]), "=b"(regs[1]), "=c"(regs[2]), "=d"(regs[3])
                 : "a"(leaf), "c"(0));
}

uint64_t pc_read_msr(uint32_t msr) {
    uint32_t low, high;
    asm volatile("rdmsr" : "=a"(low), "=d"(high) : "c"(msr));
    return static_cast<uint64_t>(high) << 32 | low;
}

// The exception stubs: each pushes a zero where the processor pushes no
// error code, then its vector, and goes to pc_fault with the frame.
asm(R"(
    .text
    .macro fault_stub vector, error
pc_fault_stub_\vector:
    .if \error == 0
    pushl $0
    .endif
    pushl $\vector
    jmp pc_fault_common
    .endm
    .irp v, 0,1,2,3,4,5,6,7,9,15,16,18,19,20,22,23,24,25,26,27,28,31
    fault_stub \v, 0
    .endr
    .irp v, 8,10,11,12,13,14,17,21,29,30
    fault_stub \v, 1
    .endr
pc_fault_common:
    pushl %esp
    call pc_fault
1:  hlt
    jmp 1b
    .section .rodata
    .balign 4
pc_fault_stubs:
    .irp v, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    .long pc_fault_stub_\v
    .endr
    .text
)");

extern "C" const uint32_t pc_fault_stubs[32];

namespace {

// COM1 directly: a fault may come from anywhere, even the log itself.
void fault_text(const char *text) {
    for (; *text; ++text) {
        for (uint32_t spin = 0; spin < 100000 && (pc_inb(0x3FD) & 0x20) == 0; ++spin) {
        }
        pc_outb(0x3F8, static_cast<uint8_t>(*text));
    }
}

void fault_number(const char *key, uint32_t value) {
    char digits[11];
    uint32_t at = sizeof digits - 1;
    digits[at] = 0;
    do {
        digits[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    fault_text(key);
    fault_text(digits + at);
}

struct [[gnu::packed]] table_register {
    uint16_t limit;
    uint32_t base;
};
static_assert(sizeof(table_register) == 6);

// Null, code and data, flat over 4 GiB: the loader's table may lie anywhere,
// and an exception reloads CS from the table.
alignas(8) const uint64_t descriptors[3] = {0, 0x00CF9A000000FFFFull, 0x00CF92000000FFFFull};
constexpr uint16_t code_selector = 0x08;
alignas(8) uint64_t exception_gates[32];

}  // namespace

extern "C" [[noreturn]] void pc_fault(const uint32_t *frame) {
    uint32_t cr2;
    asm volatile("movl %%cr2, %0" : "=r"(cr2));
    fault_number("\r\n[boot32] cpu-fault vector=", frame[0]);
    fault_number(" error=", frame[1]);
    fault_number(" cr2=", cr2);
    fault_number(" eip=", frame[2]);
    fault_text("\r\n");
    for (;;) asm volatile("cli; hlt");
}

void pc_enable_pae(uint32_t pdpt) {
    for (uint32_t v = 0; v < 32; ++v) {
        const uint32_t at = pc_fault_stubs[v];
        // A 32-bit interrupt gate, present, ring 0.
        exception_gates[v] = (at & 0xFFFFu) | static_cast<uint32_t>(code_selector) << 16 |
                             static_cast<uint64_t>((at & 0xFFFF0000u) | 0x8E00u) << 32;
    }
    const table_register gdtr{sizeof descriptors - 1, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(descriptors))};
    const table_register idtr{sizeof exception_gates - 1,
                              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(exception_gates))};
    asm volatile("lgdt %0\n\t"
                 "ljmp $0x08, $1f\n"
                 "1:\n\t"
                 "movw $0x10, %%ax\n\t"
                 "movw %%ax, %%ds\n\t"
                 "movw %%ax, %%es\n\t"
                 "movw %%ax, %%fs\n\t"
                 "movw %%ax, %%gs\n\t"
                 "movw %%ax, %%ss\n\t"
                 "lidt %1"
                 :
                 : "m"(gdtr), "m"(idtr)
                 : "eax", "memory");
    asm volatile("movl %0, %%cr3\n\t"
                 "movl %%cr4, %%eax\n\t"
                 "orl $0x20, %%eax\n\t"  // PAE
                 "movl %%eax, %%cr4\n\t"
                 "movl %%cr0, %%eax\n\t"
                 "orl $0x80000000, %%eax\n\t"  // paging
                 "movl %%eax, %%cr0\n\t"
                 "jmp 1f\n"
                 "1:"
                 :
                 : "r"(pdpt)
                 : "eax", "memory");
}

void pc_pause() { asm volatile("pause"); }

void pc_halt() { asm volatile("hlt"); }

volatile uint16_t *pc_vga_text() { return reinterpret_cast<volatile uint16_t *>(0xB8000); }

const uint8_t *pc_low_memory(uint32_t address) {
    if (address >= 0x100000u) return nullptr;
    return reinterpret_cast<const uint8_t *>(address);
}

namespace {
// What pc_physical handed out; past the table's room the last range widens
// to cover the new one too.
constexpr uint32_t max_seen = 16;
uint64_t seen_first[max_seen], seen_end[max_seen];
uint32_t seen_count;
}  // namespace

const uint8_t *pc_physical(uint64_t address, uint32_t length) {
    if (!pc_physical_range_ok(address, length)) return nullptr;
    const uint64_t end = address + length;
    if (seen_count < max_seen) {
        seen_first[seen_count] = address;
        seen_end[seen_count++] = end;
    } else {
        if (address < seen_first[max_seen - 1]) seen_first[max_seen - 1] = address;
        if (end > seen_end[max_seen - 1]) seen_end[max_seen - 1] = end;
    }
    return reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(address));
}

uint32_t pc_physical_seen(uint64_t *first, uint64_t *end, uint32_t max) {
    uint32_t n = 0;
    for (; n < seen_count && n < max; ++n) {
        first[n] = seen_first[n];
        end[n] = seen_end[n];
    }
    return n;
}

void pc_video_copy(uint32_t *screen, const uint32_t *from, uint32_t count) {
    asm volatile("rep movsl" : "+D"(screen), "+S"(from), "+c"(count) : : "memory");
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

// Current processors run only forward string moves fast: "std; rep movsl"
// goes at a seventh of their speed. So a move up over itself goes from the top
// down in pieces, each copied forward: straight to its place when a piece is
// no longer than the distance, else through move_scratch (two forward copies
// still beat one backward).
constexpr size_t move_piece = 4096;
// A forward move whose destination lies 1 to 63 bytes above its source,
// modulo 4 KiB, runs about four times slower: its loads wait on stores that
// look like the same address. Through the scratch buffer, a piece is placed
// on a 64-byte boundary where both of its copies are about 1 KiB or more off
// that.
constexpr uintptr_t page_bytes = 4096;
constexpr uintptr_t alias_zone = 64;
alignas(64) static unsigned char move_scratch[move_piece + page_bytes];

void *memmove(void *destination, const void *source, size_t count) {
    unsigned char *d = static_cast<unsigned char *>(destination);
    const unsigned char *s = static_cast<const unsigned char *>(source);
    if (d <= s || s + count <= d) return memcpy(destination, source, count);
    const size_t distance = static_cast<size_t>(d - s);
    const uintptr_t skew = distance % page_bytes;
    size_t left = count;
    if (distance >= move_piece && (skew == 0 || skew >= alias_zone)) {
        while (left != 0) {
            const size_t n = left < distance ? left : distance;
            left -= n;
            memcpy(d + left, s + left, n);
        }
        return destination;
    }
    // Scratch minus source and destination minus scratch add up to skew
    // modulo page_bytes; each is made about half of skew, or half of skew
    // plus half a page when skew is under half a page, give or take the
    // rounding to 64 bytes.
    const uintptr_t ahead = skew / 2 + (skew < page_bytes / 2 ? page_bytes / 2 : 0) + alias_zone / 2;
    const uintptr_t scratch = reinterpret_cast<uintptr_t>(move_scratch);
    while (left != 0) {
        const size_t n = left < move_piece ? left : move_piece;
        left -= n;
        const uintptr_t from = reinterpret_cast<uintptr_t>(s + left);
        const uintptr_t offset = ((from + ahead - scratch) % page_bytes) & ~(alias_zone - 1);
        unsigned char *buffer = move_scratch + offset;
        memcpy(buffer, s + left, n);
        memcpy(d + left, buffer, n);
    }
    return destination;
}

void *memset(void *destination, int value, size_t count) {
    void *result = destination;
    const uint32_t pattern = 0x01010101u * static_cast<uint8_t>(value);
    size_t words = count >> 2, bytes = count & 3;
    asm volatile("rep stosl" : "+D"(destination), "+c"(words) : "a"(pattern) : "memory");
    asm volatile("rep stosb" : "+D"(destination), "+c"(bytes) : "a"(pattern) : "memory");
    return result;
}

static inline uint32_t load32(const unsigned char *p) {
    uint32_t v;
    __builtin_memcpy(&v, p, 4);
    return v;
}

int memcmp(const void *a, const void *b, size_t count) {
    const unsigned char *x = static_cast<const unsigned char *>(a);
    const unsigned char *y = static_cast<const unsigned char *>(b);
    const unsigned char *const end = x + count;
    // Sixteen bytes a step while they agree (the editor compares whole texts
    // for its dirty flag), then the word and the byte that differ.
    while (static_cast<size_t>(end - x) >= 16) {
        const uint32_t differ = (load32(x) ^ load32(y)) | (load32(x + 4) ^ load32(y + 4)) |
                                (load32(x + 8) ^ load32(y + 8)) | (load32(x + 12) ^ load32(y + 12));
        if (differ != 0) break;
        x += 16;
        y += 16;
    }
    while (static_cast<size_t>(end - x) >= 4 && load32(x) == load32(y)) {
        x += 4;
        y += 4;
    }
    for (; x < end; ++x, ++y) {
        if (*x != *y) return *x < *y ? -1 : 1;
    }
    return 0;
}

}

extern "C" char __kernel_image_start[];
extern "C" char __kernel_image_end[];

uint32_t pc_kernel_image_bytes() {
    return static_cast<uint32_t>(__kernel_image_end - __kernel_image_start);
}
