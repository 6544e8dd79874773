// UTF-8 codec. Keeps no state: the stream decoder's record belongs to the
// caller. Every operation is one pass over the bytes, without tables.
#include "utf8.h"

namespace {

constexpr int32_t invalid = -1;
constexpr uint32_t replacement = 0xFFFD;

bool surrogate(uint32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// Starts a sequence that waits for its continuation bytes; returns n, the
// code points already written for this byte.
uint32_t begin(pkr_utf8_stream *stream, uint32_t value, uint32_t minimum, uint8_t remaining, uint32_t n) {
    stream->value = value;
    stream->minimum = minimum;
    stream->remaining = remaining;
    return n;
}

// The character at p by the validity rule, with at most available bytes to
// read: its code point and *length, or -1. Following bytes are read one at a
// time and reading stops at the first that is not a continuation, so a NUL
// always ends the character.
int32_t character(const uint8_t *p, uint32_t available, uint32_t *length) {
    const uint8_t first = p[0];
    uint32_t count;
    uint32_t value;
    uint32_t minimum;
    uint32_t maximum;
    if (first < 0x80) {
        *length = 1;
        return first;
    } else if (first >= 0xC0 && first <= 0xDF) {
        count = 2;
        value = first & 0x1F;
        minimum = 0x80;
        maximum = 0x7FF;
    } else if (first >= 0xE0 && first <= 0xEF) {
        count = 3;
        value = first & 0x0F;
        minimum = 0x800;
        maximum = 0xFFFF;
    } else if (first >= 0xF0 && first <= 0xF7) {
        count = 4;
        value = first & 0x07;
        minimum = 0x10000;
        maximum = 0x10FFFF;
    } else {
        return invalid;
    }
    if (count > available) return invalid;
    for (uint32_t i = 1; i < count; ++i) {
        if (!pkr_utf8_continuation(p[i])) return invalid;
        value = (value << 6) | (p[i] & 0x3F);
    }
    if (value < minimum || value > maximum || surrogate(value)) return invalid;
    *length = count;
    return static_cast<int32_t>(value);
}

}  // namespace

int32_t pkr_utf8_decode_one(const char **cursor) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(*cursor);
    if (p[0] == 0) return 0;
    uint32_t length = 0;
    const int32_t cp = character(p, 4, &length);
    if (cp >= 0) *cursor += length;
    return cp;
}

int pkr_utf8_validate_n(const char *bytes, uint32_t length) {
    if (length == 0) return 1;
    if (bytes == nullptr) return 0;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(bytes);
    uint32_t offset = 0;
    while (offset < length) {
        if (p[offset] < 0x80) {  // runs of ASCII are the common case
            ++offset;
            continue;
        }
        uint32_t step = 0;
        if (character(p + offset, length - offset, &step) < 0) return 0;
        offset += step;
    }
    return 1;
}

int32_t pkr_utf8_count(const char *text) {
    int32_t count = 0;
    while (*text != 0) {
        if (static_cast<uint8_t>(*text) < 0x80) {
            ++text;
        } else if (pkr_utf8_decode_one(&text) < 0) {
            return invalid;
        }
        ++count;
    }
    return count;
}

int pkr_utf8_validate(const char *text) { return pkr_utf8_count(text) >= 0 ? 1 : 0; }

int pkr_utf8_encode(uint32_t cp, char *out) {
    if (out == nullptr || cp > 0x10FFFF || surrogate(cp)) return 0;
    uint8_t *o = reinterpret_cast<uint8_t *>(out);
    if (cp <= 0x7F) {
        o[0] = static_cast<uint8_t>(cp);
        return 1;
    }
    if (cp <= 0x7FF) {
        o[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
        o[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp <= 0xFFFF) {
        o[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
        o[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        o[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        return 3;
    }
    o[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
    o[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
    o[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    o[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 4;
}

// Steps back over any run of continuation bytes, without judging whether the
// byte reached really starts a sequence; the byte at offset 0 is never read.
uint32_t pkr_utf8_previous(const char *bytes, uint32_t offset) {
    if (bytes == nullptr || offset == 0) return 0;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(bytes);
    uint32_t at = offset - 1;
    while (at > 0 && pkr_utf8_continuation(p[at])) --at;
    return at;
}

void pkr_utf8_stream_reset(pkr_utf8_stream *stream) {
    if (stream == nullptr) return;
    stream->value = 0;
    stream->minimum = 0;
    stream->remaining = 0;
}

// Unlike the validity rule, 0xC0, 0xC1 and 0xF5..0xFF are refused as single
// bytes, while an overlong, surrogate or too-large sequence is read to its end
// and gives one U+FFFD after its last byte.
uint32_t pkr_utf8_stream_feed(pkr_utf8_stream *stream, uint8_t byte, uint32_t out[2]) {
    if (stream == nullptr || out == nullptr) return 0;
    out[0] = 0;
    out[1] = 0;
    uint32_t n = 0;
    if (stream->remaining != 0) {
        if (pkr_utf8_continuation(byte)) {
            stream->value = (stream->value << 6) | (byte & 0x3F);
            --stream->remaining;
            if (stream->remaining > 0) return 0;
            const uint32_t value = stream->value;
            const bool good = value >= stream->minimum && value <= 0x10FFFF && !surrogate(value);
            out[0] = good ? value : replacement;
            pkr_utf8_stream_reset(stream);
            return 1;
        }
        // The sequence broke off; this byte starts afresh.
        pkr_utf8_stream_reset(stream);
        out[0] = replacement;
        n = 1;
    }
    if (byte < 0x80) {
        out[n] = byte;
        return n + 1;
    }
    if (byte >= 0xC2 && byte <= 0xDF) return begin(stream, byte & 0x1F, 0x80, 1, n);
    if (byte >= 0xE0 && byte <= 0xEF) return begin(stream, byte & 0x0F, 0x800, 2, n);
    if (byte >= 0xF0 && byte <= 0xF4) return begin(stream, byte & 0x07, 0x10000, 3, n);
    out[n] = replacement;
    return n + 1;
}
