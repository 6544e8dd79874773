// Arbitrary configuration images: an import is all or nothing, so a refused
// image leaves the exported configuration byte for byte as it was, and an
// accepted one exports back to itself. Under libFuzzer the mutator writes the
// right CRC into most images of the right size, so that the fields behind the
// checksum are fuzzed and not only the checksum.
#include <string.h>

#include "engines/firewall.h"
#include "fuzz_target.h"

#ifdef PELKOR_LIBFUZZER

namespace {

constexpr uint32_t crc_offset = 12;

// CRC-32 (the zlib polynomial) of the image with its CRC field read as zeros.
uint32_t image_crc(const uint8_t *image) {
    uint32_t c = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < pkr_firewall_image_bytes; ++i) {
        c ^= (i >= crc_offset && i < crc_offset + 4) ? 0 : image[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t max_size);

// One mutation in four keeps whatever CRC it made, so refusals stay covered.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t max_size, unsigned int seed) {
    size = LLVMFuzzerMutate(data, size, max_size);
    if (size == pkr_firewall_image_bytes && seed % 4 != 0) {
        const uint32_t crc = image_crc(data);
        for (uint32_t k = 0; k < 4; ++k) data[crc_offset + k] = static_cast<uint8_t>(crc >> (8 * k));
    }
    return size;
}

#endif

FUZZ_TARGET(firewall_import) {
    pkr_firewall_reset();
    firewall_rule r{};
    r.direction = 2;
    r.action = 1;
    r.protocol = 6;
    r.port_low = 22;
    r.port_high = 22;
    r.active = 1;
    pkr_firewall_add_rule(r);
    uint8_t before[pkr_firewall_image_bytes], after[pkr_firewall_image_bytes];
    if (!pkr_firewall_export_config(before, sizeof before)) __builtin_trap();

    // Inputs of exactly the image size are most interesting; others test the length rule.
    const int ok = pkr_firewall_import_config(data, static_cast<uint32_t>(size));
    if (!pkr_firewall_export_config(after, sizeof after)) __builtin_trap();
    if (!ok && memcmp(before, after, sizeof before) != 0) __builtin_trap();
    if (ok) {
        if (size != pkr_firewall_image_bytes) __builtin_trap();
        // Bytes the engine does not keep (reserved words, slots past the count)
        // need not survive, but the kept fields must.
        if (memcmp(after, data, 7) != 0) __builtin_trap();
        if (memcmp(after + 16, data + 16, 9 * data[6]) != 0) __builtin_trap();
    }
    return 0;
}
