// CRC-32 as IEEE 802.3 and the GPT define it (reflected, polynomial 0xEDB88320,
// initial and final XOR 0xFFFFFFFF), computed a piece at a time.
#pragma once

#include <stdint.h>

// crc = pkr_crc32_update(pkr_crc32_start, ...) piece by piece, then pkr_crc32_end(crc).
constexpr uint32_t pkr_crc32_start = 0xFFFFFFFFu;
uint32_t pkr_crc32_update(uint32_t crc, const uint8_t *bytes, uint32_t count);
inline uint32_t pkr_crc32_end(uint32_t crc) { return crc ^ 0xFFFFFFFFu; }
inline uint32_t pkr_crc32(const uint8_t *bytes, uint32_t count) {
    return pkr_crc32_end(pkr_crc32_update(pkr_crc32_start, bytes, count));
}
