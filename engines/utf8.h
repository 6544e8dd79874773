// UTF-8 codec: validation, decoding, counting, encoding, stepping back and a
// byte-at-a-time stream decoder whose state the caller owns.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Stream decoder state; all fields 0 is the idle state.
struct pkr_utf8_stream {
    uint32_t value;    // bits of the code point gathered so far
    uint32_t minimum;  // smallest code point the sequence under way may encode
    uint8_t remaining; // continuation bytes still expected, 0 when idle
};
static_assert(sizeof(pkr_utf8_stream) == 12);
static_assert(offsetof(pkr_utf8_stream, value) == 0);
static_assert(offsetof(pkr_utf8_stream, minimum) == 4);
static_assert(offsetof(pkr_utf8_stream, remaining) == 8);

// A continuation byte (10xxxxxx): one that follows a sequence's lead byte.
inline bool pkr_utf8_continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Decodes the character at *cursor: its code point with the cursor advanced,
// or -1 with the cursor unmoved. A NUL gives 0 and does not move the cursor.
int32_t pkr_utf8_decode_one(const char **cursor);
// 1 when the length bytes are well-formed UTF-8 (NUL is an ordinary character).
int pkr_utf8_validate_n(const char *bytes, uint32_t length);
// 1 when the NUL-terminated text is well-formed UTF-8.
int pkr_utf8_validate(const char *text);
// Code points of the NUL-terminated text, or -1 when it is not well-formed.
int32_t pkr_utf8_count(const char *text);
// Writes the shortest form of a scalar value; bytes written, 0 when refused.
int pkr_utf8_encode(uint32_t code_point, char *out);
// Offset of the start of the character before offset (0 for offset 0).
uint32_t pkr_utf8_previous(const char *bytes, uint32_t offset);
void pkr_utf8_stream_reset(pkr_utf8_stream *stream);
// Feeds one byte; writes 0 to 2 code points to out and returns how many.
uint32_t pkr_utf8_stream_feed(pkr_utf8_stream *stream, uint8_t byte, uint32_t out[2]);
