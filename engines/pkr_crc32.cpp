// Bitwise CRC-32: the GPT header and array are all it checks, a few KiB at
// boot, so a table is not worth its kilobyte.
#include "pkr_crc32.h"

uint32_t pkr_crc32_update(uint32_t crc, const uint8_t *bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}
