// The UTF-8 codec on arbitrary bytes: decode_one walks exactly what
// validate_n accepts, previous always steps back to a boundary, and the stream
// decoder gives the same code points as the validating decoder on valid text.
#include <string.h>

#include <vector>

#include "engines/utf8.h"
#include "fuzz_target.h"

FUZZ_TARGET(utf8) {
    if (size > 4096) return 0;
    // An exact-size copy, so any read past the end is caught.
    std::vector<char> exact(data, data + size);
    const char *bytes = size ? exact.data() : nullptr;
    const int valid = pkr_utf8_validate_n(bytes, static_cast<uint32_t>(size));

    // decode_one needs a NUL terminator; decode the NUL-free prefix.
    size_t prefix = 0;
    while (prefix < size && data[prefix] != 0) ++prefix;
    std::vector<char> text(data, data + prefix);
    text.push_back('\0');
    std::vector<int32_t> decoded;
    const char *cursor = text.data();
    bool decode_ok = true;
    while (*cursor) {
        const char *was = cursor;
        const int32_t cp = pkr_utf8_decode_one(&cursor);
        if (cp < 0) {
            if (cursor != was) __builtin_trap();
            decode_ok = false;
            break;
        }
        if (cursor <= was || cursor > was + 4) __builtin_trap();
        decoded.push_back(cp);
    }
    if (decode_ok != (pkr_utf8_validate(text.data()) == 1)) __builtin_trap();
    if (decode_ok != (pkr_utf8_validate_n(text.data(), static_cast<uint32_t>(prefix)) == 1)) __builtin_trap();
    if (prefix == size && valid != (decode_ok ? 1 : 0)) __builtin_trap();
    if (decode_ok && pkr_utf8_count(text.data()) != static_cast<int32_t>(decoded.size())) __builtin_trap();

    if (size) {
        for (uint32_t offset = 0; offset <= size; offset += 1 + offset / 8) {
            const uint32_t p = pkr_utf8_previous(bytes, offset);
            if (offset == 0 ? p != 0 : p >= offset) __builtin_trap();
        }
    }

    pkr_utf8_stream stream{};
    std::vector<int32_t> streamed;
    for (size_t i = 0; i < prefix; ++i) {
        uint32_t out[2] = {7, 7};
        const uint32_t n = pkr_utf8_stream_feed(&stream, data[i], out);
        if (n > 2) __builtin_trap();
        for (uint32_t k = 0; k < n; ++k) streamed.push_back(static_cast<int32_t>(out[k]));
    }
    if (decode_ok && (streamed != decoded || stream.remaining != 0)) __builtin_trap();
    return 0;
}
