// UTF-8 codec: the documented cases, and the decoders checked against the
// Unicode Standard's table of well-formed byte sequences (Table 3-7).
#include "engines/utf8.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// ---- the oracle: Table 3-7 as byte ranges ----------------------------------

struct well_formed_row {
    // The code point range is used only to find the row of a given scalar value; matching bytes
    // relies on the byte ranges alone. Entries of low and high past the length are zero and are
    // not looked at.
    uint32_t first_cp, last_cp;
    int length;
    uint8_t low[4], high[4];
};

// Splitting the lead bytes E0, ED, F0 and F4 into rows of their own is what shuts out overlong
// forms, surrogates and values above U+10FFFF. E0 9F BF, for instance, fails because the E0 row
// wants A0 or more as its second byte. Keep the order of the rows: the random four-byte test picks
// indices 6 to 8 and takes them for the four-byte rows.
constexpr well_formed_row table_3_7[] = {
    {0x0000, 0x007F, 1, {0x00}, {0x7F}},
    {0x0080, 0x07FF, 2, {0xC2, 0x80}, {0xDF, 0xBF}},
    {0x0800, 0x0FFF, 3, {0xE0, 0xA0, 0x80}, {0xE0, 0xBF, 0xBF}},
    {0x1000, 0xCFFF, 3, {0xE1, 0x80, 0x80}, {0xEC, 0xBF, 0xBF}},
    {0xD000, 0xD7FF, 3, {0xED, 0x80, 0x80}, {0xED, 0x9F, 0xBF}},
    {0xE000, 0xFFFF, 3, {0xEE, 0x80, 0x80}, {0xEF, 0xBF, 0xBF}},
    {0x10000, 0x3FFFF, 4, {0xF0, 0x90, 0x80, 0x80}, {0xF0, 0xBF, 0xBF, 0xBF}},
    {0x40000, 0xFFFFF, 4, {0xF1, 0x80, 0x80, 0x80}, {0xF3, 0xBF, 0xBF, 0xBF}},
    {0x100000, 0x10FFFF, 4, {0xF4, 0x80, 0x80, 0x80}, {0xF4, 0x8F, 0xBF, 0xBF}},
};

bool row_matches(const well_formed_row &row, const uint8_t *p, size_t available) {
    // Comes before any byte is read, so a truncated character is rejected without touching memory
    // past the available bytes: E2 82 with 2 available fails the three-byte rows here.
    if (static_cast<size_t>(row.length) > available) return false;
    for (int i = 0; i < row.length; ++i) {
        if (p[i] < row.low[i] || p[i] > row.high[i]) return false;
    }
    return true;
}

// Length of the well-formed sequence at p, 0 when there is none.
int oracle_length(const uint8_t *p, size_t available) {
    if (available == 0) return 0;
    // The lead byte ranges of the rows do not overlap, so no more than one row can match and the
    // first hit is the answer.
    for (const well_formed_row &row : table_3_7) {
        if (row_matches(row, p, available)) return row.length;
    }
    return 0;
}

// The scalar value of a well-formed sequence (the bit layout of Table 3-6).
uint32_t oracle_value(const uint8_t *p, int length) {
    // Indexed by sequence length; entry 0 only fills the unused place.
    static constexpr uint8_t lead_bits[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    uint32_t v = p[0] & lead_bits[length];
    // Each continuation byte adds six bits. E2 82 AC starts as 2, becomes 0x82 and then 0x20AC.
    // Nothing is checked here, which lets stream_model use it on overlong and surrogate sequences
    // too.
    for (int i = 1; i < length; ++i) v = (v << 6) | (p[i] & 0x3F);
    return v;
}

bool oracle_valid(const uint8_t *p, size_t n) {
    // An empty buffer is valid because the loop does not run. C3 A4 C3 advances by 2, then finds
    // no row for the lone C3 in the one byte left and fails.
    size_t at = 0;
    while (at < n) {
        const int len = oracle_length(p + at, n - at);
        if (len == 0) return false;
        at += static_cast<size_t>(len);
    }
    return true;
}

// What decode_one must do at p (NUL-terminated): code point and advance.
void oracle_decode(const uint8_t *p, int32_t *cp, int *advance) {
    // NUL needs its own branch: the first row of the table would match it and give an advance of
    // 1, while decode_one must stay on the terminator.
    if (p[0] == 0) {
        *cp = 0;
        *advance = 0;
        return;
    }
    // Passing 4 does not lead to a read past the terminator, because row_matches gives up at the
    // first byte out of range. For C3 00 the two-byte row fails at index 1 and goes no further.
    const int len = oracle_length(p, 4);  // the NUL never matches a continuation range
    *cp = len != 0 ? static_cast<int32_t>(oracle_value(p, len)) : -1;
    *advance = len;
}

// Checks decode_one and validate_n on the n bytes in buf (buf[n] is NUL).
void expect_matches_oracle(const uint8_t *buf, uint32_t n) {
    const char *text = reinterpret_cast<const char *>(buf);
    // The two functions judge different extents. validate_n covers all n bytes, decode_one only
    // the first character: 41 FF is invalid as a whole but still decodes to 0x41 with an advance
    // of 1.
    const bool valid = oracle_valid(buf, n);
    // A plain comparison, with the message built only on a mismatch, keeps the cost low for
    // callers that run through millions of inputs.
    if (pkr_utf8_validate_n(text, n) != (valid ? 1 : 0)) {
        ADD_FAILURE() << "validate_n disagrees on " << ::testing::PrintToString(std::vector<uint8_t>(buf, buf + n));
    }
    int32_t cp;
    int advance;
    oracle_decode(buf, &cp, &advance);
    const char *cursor = text;
    const int32_t got = pkr_utf8_decode_one(&cursor);
    // The cursor is checked along with the value, since a refused sequence must give -1 and also
    // leave the cursor where it was.
    if (got != cp || cursor != text + advance) {
        ADD_FAILURE() << "decode_one gives " << got << " advancing " << (cursor - text) << ", expected " << cp
                      << " advancing " << advance << " on "
                      << ::testing::PrintToString(std::vector<uint8_t>(buf, buf + n));
    }
}

// A small deterministic generator (splitmix64).
struct random_bytes {
    // Set from a fixed seed by the tests, so a failing sequence comes up again on the next run.
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must not be zero, as it is the divisor. The result lies in 0 to n - 1, so below(1) is
    // always 0.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }

    // Half uniform, half the bytes at the edges of the ranges of the rule.
    uint8_t byte() {
        static constexpr uint8_t edges[] = {0x00, 0x01, 0x41, 0x7F, 0x80, 0x81, 0x8F, 0x90, 0x9F, 0xA0,
                                            0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                            0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF7, 0xF8, 0xFE, 0xFF};
        // One draw decides between the two kinds and a fresh one supplies the byte, so the
        // deciding bit does not make the uniform bytes all odd.
        if (next() & 1) return static_cast<uint8_t>(next());
        return edges[below(sizeof edges)];
    }

    // A well-formed character straight from a row of the table.
    void well_formed(std::vector<uint8_t> &out, bool allow_nul) {
        // Goes round again only when NUL is excluded and was drawn; otherwise the first pass
        // returns.
        for (;;) {
            // Rows are drawn with equal chance, not by how many code points they hold, so the
            // narrow rows with special second bytes come up as often as the wide ones.
            const well_formed_row &row = table_3_7[below(sizeof table_3_7 / sizeof table_3_7[0])];
            uint8_t seq[4];
            for (int i = 0; i < row.length; ++i) {
                // The added 1 makes the upper bound inclusive. It also covers ranges of a single
                // byte: for E0 to E0 it calls below(1), where below(0) would divide by zero.
                seq[i] = static_cast<uint8_t>(row.low[i] + below(row.high[i] - row.low[i] + 1u));
            }
            if (!allow_nul && seq[0] == 0) continue;
            out.insert(out.end(), seq, seq + row.length);
            return;
        }
    }

    // Well-formed characters mixed with edge and random bytes.
    std::vector<uint8_t> mixed(uint32_t max_length, bool allow_nul) {
        std::vector<uint8_t> out;
        // Counts parts, not bytes. A part is one byte or a whole character of up to four, so a
        // maximum of 12 can give up to 48 bytes.
        const uint32_t parts = below(max_length + 1);
        for (uint32_t i = 0; i < parts; ++i) {
            if (below(3) == 0) {
                // A stray byte can break the character before it or join with what follows, so the
                // outcome has to be worked out from the whole text and not from its parts.
                const uint8_t b = byte();
                if (b != 0 || allow_nul) out.push_back(b);
            } else {
                well_formed(out, allow_nul);
            }
        }
        return out;
    }
};

std::vector<uint32_t> validating_decode(const std::vector<uint8_t> &bytes) {
    std::vector<uint32_t> cps;
    // The copy supplies the terminating NUL that decode_one depends on, while its size keeps NULs
    // inside the text from ending the loop early.
    std::string text(bytes.begin(), bytes.end());
    const char *cursor = text.c_str();
    const char *end = cursor + text.size();
    while (cursor < end) {
        // Without this branch the loop would not end, because decode_one does not advance on a
        // NUL.
        if (*cursor == 0) {  // decode_one stops at a NUL; NUL is U+0000 here
            cps.push_back(0);
            ++cursor;
            continue;
        }
        const int32_t cp = pkr_utf8_decode_one(&cursor);
        if (cp < 0) {
            ADD_FAILURE() << "well-formed text rejected";
            // A refused character leaves the cursor in place, so going on would report the same
            // failure forever.
            break;
        }
        cps.push_back(static_cast<uint32_t>(cp));
    }
    return cps;
}

// The record belongs to the caller and is not reset here, so a sequence left open by one text
// carries over into the next call with the same record.
std::vector<uint32_t> stream_decode(const std::vector<uint8_t> &bytes, pkr_utf8_stream &s) {
    std::vector<uint32_t> cps;
    for (uint8_t b : bytes) {
        uint32_t out[2] = {0xDEAD, 0xDEAD};
        const uint32_t n = pkr_utf8_stream_feed(&s, b, out);
        EXPECT_LE(n, 2u);
        // The extra bound matters because the check above is non-fatal: a wrong count over 2 must
        // not make this loop read past the two slots.
        for (uint32_t i = 0; i < n && i < 2; ++i) cps.push_back(out[i]);
    }
    return cps;
}

// The stream rule restated over a whole buffer: a lead byte C2..F4 takes up
// to its number of continuation bytes; a complete sequence gives its value or
// one U+FFFD, a broken one gives U+FFFD and its breaker starts afresh, and one
// still open at the end gives nothing yet (*pending continuations awaited).
size_t stream_model(const uint8_t *b, size_t size, int *pending, uint32_t *out) {
    // Each value written uses up at least one input byte, so room for size values in out is
    // enough.
    size_t n = 0;
    *pending = 0;
    size_t i = 0;
    while (i < size) {
        const uint8_t lead = b[i];
        // Need stays 0 for ASCII, stray continuation bytes and the leads C0, C1 and F5 to FF.
        // These are settled at once and wait for nothing.
        int need = 0;
        uint32_t minimum = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1, minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2, minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3, minimum = 0x10000;
        }
        if (need == 0) {
            out[n++] = lead < 0x80 ? lead : 0xFFFD;
            ++i;
            continue;
        }
        int got = 0;
        while (got < need && i + 1 + got < size && (b[i + 1 + got] & 0xC0) == 0x80) ++got;
        // Completeness is tested before the end of the buffer, because a sequence that finishes on
        // the last byte satisfies both conditions and must give its value now.
        if (got == need) {
            const uint32_t v = oracle_value(&b[i], need + 1);
            // Range errors are judged only after the whole sequence is taken, unlike in the table.
            // E0 80 80 has the value 0, below the minimum 0x800, and ED A0 80 has 0xD800; each
            // gives one U+FFFD for three bytes.
            const bool good = v >= minimum && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF);
            out[n++] = good ? v : 0xFFFD;
            i += static_cast<size_t>(need) + 1;
        } else if (i + 1 + got == size) {
            *pending = need - got;
            break;
        } else {
            out[n++] = 0xFFFD;
            // Skips the lead and the continuations it took, but not the byte that broke it. In E2
            // 82 41 the step is 2, so 41 is read next as a character of its own.
            i += static_cast<size_t>(got) + 1;
        }
    }
    return n;
}

std::vector<uint32_t> stream_model(const std::vector<uint8_t> &b, int *pending) {
    std::vector<uint32_t> out(b.size());
    // The vector starts at its upper bound of one value per byte and is then cut to the number
    // really written.
    out.resize(stream_model(b.data(), b.size(), pending, out.data()));
    return out;
}

std::vector<uint8_t> bytes_of(const char *s) {
    return std::vector<uint8_t>(reinterpret_cast<const uint8_t *>(s), reinterpret_cast<const uint8_t *>(s) + strlen(s));
}

// ---- the documented cases --------------------------------------------------

struct decode_case {
    const char *bytes;  // NUL-terminated
    int32_t cp;
    int advance;
};

TEST(Utf8DecodeOne, GivesCodePointAndLengthOrMinusOneWithoutMoving) {
    // The literal before the b is split because b is a hex digit and would otherwise become part
    // of the escape in front of it.
    const decode_case cases[] = {
        {"", 0, 0},
        {"A", 0x41, 1},
        {"\x7F", 0x7F, 1},
        {"\xC3\xA4", 0xE4, 2},
        {"\xC2\x80", 0x80, 2},
        {"\xDF\xBF", 0x7FF, 2},
        {"\xE0\xA0\x80", 0x800, 3},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xED\x9F\xBF", 0xD7FF, 3},
        {"\xEE\x80\x80", 0xE000, 3},
        {"\xEF\xBF\xBF", 0xFFFF, 3},
        {"\xF0\x90\x80\x80", 0x10000, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"\xC3\xA4" "b", 0xE4, 2},
        {"\xC0\x80", -1, 0},              // overlong NUL
        {"\xC1\xBF", -1, 0},              // overlong
        {"\xE0\x80\x80", -1, 0},          // overlong
        {"\xE0\x9F\xBF", -1, 0},          // overlong
        {"\xF0\x80\x80\x80", -1, 0},      // overlong
        {"\xF0\x8F\xBF\xBF", -1, 0},      // overlong
        {"\xED\xA0\x80", -1, 0},          // surrogate
        {"\xED\xBF\xBF", -1, 0},          // surrogate
        {"\xF4\x90\x80\x80", -1, 0},      // above U+10FFFF
        {"\xF5\x80\x80\x80", -1, 0},
        {"\xF7\xBF\xBF\xBF", -1, 0},
        {"\xF8\x88\x80\x80\x80", -1, 0},
        {"\xFF", -1, 0},
        {"\x80", -1, 0},
        {"\xBF", -1, 0},
        {"\xC3", -1, 0},                  // the NUL ends it
        {"\xE2\x82", -1, 0},
        {"\xF0\x90\x80", -1, 0},
        {"\xC3\x41", -1, 0},
        {"\xE2\x82\x41", -1, 0},
    };
    for (const decode_case &c : cases) {
        const char *cursor = c.bytes;
        EXPECT_EQ(pkr_utf8_decode_one(&cursor), c.cp) << ::testing::PrintToString(bytes_of(c.bytes));
        // Measured from the start of the case, this must be 0 for the refused inputs, so a caller
        // can tell where the bad character begins.
        EXPECT_EQ(cursor - c.bytes, c.advance) << ::testing::PrintToString(bytes_of(c.bytes));
    }
}

struct bounded_case {
    const char *bytes;
    // Given separately because some inputs contain NUL and others are cut short on purpose; strlen
    // would give the wrong extent for both.
    uint32_t length;
    int valid;
};

TEST(Utf8ValidateN, NulIsOrdinaryAndTruncatedCharacterIsInvalid) {
    const bounded_case cases[] = {
        {"a\0b", 3, 1},
        {"\0", 1, 1},
        {"\xC3\xA4", 2, 1},
        {"\xC3\xA4", 1, 0},
        {"\xE2\x82\xAC", 2, 0},
        {"\xF4\x8F\xBF\xBF", 3, 0},
        {"\xF4\x8F\xBF\xBF", 4, 1},
        {"\xC3\xA4\xC3", 3, 0},
        {"ab\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", 12, 1},
        {"ab\x80", 3, 0},
        {"\xEF\xBF\xBF", 3, 1},
        {"\xC0\x80", 2, 0},
        {"\xE0\x80\x80", 3, 0},
        {"\xF0\x80\x80\x80", 4, 0},
        {"\xED\xA0\x80", 3, 0},
        {"\xF4\x90\x80\x80", 4, 0},
        {"\xF8", 1, 0},
        {"\xC3\0", 2, 0},  // a NUL is not a continuation byte
        {"anything", 0, 1},
    };
    for (const bounded_case &c : cases) {
        // An exact-size copy: AddressSanitizer catches any read past the end.
        std::vector<char> exact(c.bytes, c.bytes + c.length);
        // An empty vector may return a null pointer, so the zero-length case passes the literal
        // instead. Null is tested on its own after the loop.
        const char *p = c.length != 0 ? exact.data() : c.bytes;
        EXPECT_EQ(pkr_utf8_validate_n(p, c.length), c.valid)
            << ::testing::PrintToString(std::vector<uint8_t>(c.bytes, c.bytes + c.length));
    }
    // Null is accepted only when there is nothing to read.
    EXPECT_EQ(pkr_utf8_validate_n(nullptr, 0), 1);
    EXPECT_EQ(pkr_utf8_validate_n(nullptr, 1), 0);
}

struct text_case {
    const char *text;
    // -1 stands for invalid text. The expected result of validate is derived from it, so the two
    // functions cannot be given conflicting expectations.
    int32_t count;
};

TEST(Utf8CountAndValidate, StopAtNulAndFailAtFirstInvalidCharacter) {
    // The longest text has 13 characters in 20 bytes, so counting bytes would fail. The last case
    // ends in a stray continuation after a complete character and must give -1, not the 1 counted
    // up to there.
    const text_case cases[] = {
        {"", 0},
        {"\xC3\xA9", 1},
        {"\xFF", -1},
        {"a\0b", 1},
        {"Gr\xC3\xBC\xC3\x9F Gott \xE2\x82\xAC \xF0\x9F\x98\x80", 13},
        {"ok\xC3", -1},
        {"ok\xED\xA0\x80", -1},
        {"\xE2\x82\xAC\x80", -1},
    };
    for (const text_case &c : cases) {
        // The copy ends right after the first NUL, so for the text with an embedded NUL the b is
        // not copied and reading on would leave the buffer.
        std::vector<char> exact(c.text, c.text + strlen(c.text) + 1);
        EXPECT_EQ(pkr_utf8_count(exact.data()), c.count) << c.text;
        EXPECT_EQ(pkr_utf8_validate(exact.data()), c.count >= 0 ? 1 : 0) << c.text;
    }
}

TEST(Utf8Encode, WritesShortestFormAndRefusesNonScalarsWithoutWriting) {
    struct encode_case {
        uint32_t cp;
        int length;
        const char *bytes;
    } const cases[] = {
        {0x00, 1, "\0"},
        {0x7F, 1, "\x7F"},
        {0x80, 2, "\xC2\x80"},
        {0x7FF, 2, "\xDF\xBF"},
        {0x800, 3, "\xE0\xA0\x80"},
        {0x20AC, 3, "\xE2\x82\xAC"},
        {0xFFFF, 3, "\xEF\xBF\xBF"},
        {0x10000, 4, "\xF0\x90\x80\x80"},
        {0x10FFFF, 4, "\xF4\x8F\xBF\xBF"},
        {0xD800, 0, ""},
        {0xDFFF, 0, ""},
        {0x110000, 0, ""},
        {0xFFFFFFFF, 0, ""},
    };
    for (const auto &c : cases) {
        // One slot more than the longest form, so that a write beyond the fourth byte is seen too.
        char out[5] = {'#', '#', '#', '#', '#'};
        ASSERT_EQ(pkr_utf8_encode(c.cp, out), c.length) << std::hex << c.cp;
        EXPECT_EQ(memcmp(out, c.bytes, static_cast<size_t>(c.length)), 0) << std::hex << c.cp;
        // Everything from the reported length on must be untouched. This shows that no terminator
        // is added and, for length 0, that a refused value writes nothing at all.
        for (int i = c.length; i < 5; ++i) EXPECT_EQ(out[i], '#') << std::hex << c.cp;
    }
    EXPECT_EQ(pkr_utf8_encode(0x41, nullptr), 0);
}

TEST(Utf8Previous, StepsBackOverAnyRunOfContinuationBytes) {
    struct previous_case {
        const char *bytes;
        uint32_t offset;
        uint32_t result;
    } const cases[] = {
        {"a", 0, 0},
        {"ab", 1, 0},
        {"ab", 2, 1},
        {"a\xC3\xA9", 3, 1},
        {"a\xC3\xA9", 2, 1},
        {"a\xE2\x82\xAC" "b", 5, 4},
        {"a\xE2\x82\xAC" "b", 4, 1},
        {"\xF0\x9F\x98\x80", 4, 0},
        {"a\x80\x80\x80\x80", 5, 0},
        {"\x80\x80", 2, 0},
        {"ab\x80\x80\x80\x80\x80\x80", 8, 1},  // no limit of three steps
    };
    // For the bytes a, C3, A9 and offset 3, the step back passes A9 and stops at C3, giving 1.
    // Offset 2 lies inside that character and gives 1 as well. Offset 0 stays 0, and a run without
    // any lead byte ends at 0.
    for (const auto &c : cases) {
        EXPECT_EQ(pkr_utf8_previous(c.bytes, c.offset), c.result) << c.offset;
    }
    EXPECT_EQ(pkr_utf8_previous(nullptr, 3), 0u);
}

TEST(Utf8Previous, NeverReadsTheByteAtOffsetZero) {
    // The sanitizer tracks memory in granules of 8 bytes. With this alignment, index 7 ends the
    // first granule and the bytes after it fall into the second.
    alignas(16) char buffer[16] = {};
    char *bytes = buffer + 7;  // byte 0 ends a granule that can be poisoned alone
    // Must come before the poisoning, since it writes byte 0 itself.
    memcpy(bytes, "a\x80\x80\x80\x80", 5);
#if defined(__SANITIZE_ADDRESS__)
    __asan_poison_memory_region(buffer, 8);
#endif
    // Once offsets 4 down to 1 prove to be continuation bytes the answer is 0 whatever byte 0
    // holds, so there is no need to read it. Without the sanitizer only the result is checked.
    const uint32_t result = pkr_utf8_previous(bytes, 5);
#if defined(__SANITIZE_ADDRESS__)
    __asan_unpoison_memory_region(buffer, 8);
#endif
    EXPECT_EQ(result, 0u);
}

// ---- the validating decoders against Table 3-7 -------------------------------

TEST(Utf8Oracle, EveryOneAndTwoByteSequence) {
    uint8_t buf[4] = {};
    for (uint32_t a = 0; a < 256; ++a) {
        buf[0] = static_cast<uint8_t>(a);
        // Puts the terminator back: the inner loop of the previous round left FF here, and
        // decode_one would run on into it.
        buf[1] = 0;
        expect_matches_oracle(buf, 1);
        for (uint32_t b = 0; b < 256; ++b) {
            buf[1] = static_cast<uint8_t>(b);
            buf[2] = 0;
            expect_matches_oracle(buf, 2);
        }
    }
}

TEST(Utf8Oracle, EveryThreeByteSequence) {
    // The fourth byte is never written and stays 0 as the terminator for decode_one.
    uint8_t buf[4] = {};
    uint32_t well_formed = 0;
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t b = 0; b < 256; ++b) {
            for (uint32_t c = 0; c < 256; ++c) {
                buf[0] = static_cast<uint8_t>(a);
                buf[1] = static_cast<uint8_t>(b);
                buf[2] = static_cast<uint8_t>(c);
                expect_matches_oracle(buf, 3);
                well_formed += oracle_length(buf, 3) == 3;
            }
        }
        if (::testing::Test::HasFailure()) return;  // one byte's worth of reports is enough
    }
    // Works out to 61440 and checks the oracle itself, so a wrong row in the table is noticed even
    // if the decoders happened to share the mistake.
    EXPECT_EQ(well_formed, 0xFFFFu - 0x800 + 1 - 0x800);  // U+0800..U+FFFF without surrogates
}

TEST(Utf8Oracle, RandomFourByteSequences) {
    random_bytes rng{0x5EED0004};
    uint8_t buf[5] = {};
    uint32_t well_formed = 0;
    for (uint32_t i = 0; i < 2000000 && !::testing::Test::HasFailure(); ++i) {
        // The remainder of i by 4 selects the kind of input: 0 keeps these four bytes, 1 forces a
        // lead from F0 to F7, 2 takes a well-formed character, and 3 takes one and replaces a
        // byte. The fifth byte stays NUL.
        for (int k = 0; k < 4; ++k) buf[k] = rng.byte();
        if (i % 4 == 1) buf[0] = static_cast<uint8_t>(0xF0 + rng.below(8));
        if (i % 4 >= 2) {
            // A four-byte row of the table, then one byte in two changed.
            const well_formed_row &row = table_3_7[6 + rng.below(3)];
            for (int k = 0; k < 4; ++k) buf[k] = static_cast<uint8_t>(row.low[k] + rng.below(row.high[k] - row.low[k] + 1u));
            if (i % 4 == 3) buf[rng.below(4)] = rng.byte();
        }
        expect_matches_oracle(buf, 4);
        well_formed += oracle_length(buf, 4) == 4;
    }
    // The untouched characters alone are a quarter of the 2000000 rounds, exactly 500000, so the
    // other kinds must add some well-formed ones for this to hold.
    EXPECT_GT(well_formed, 500000u);  // the sample reaches deep into the four-byte rows
}

TEST(Utf8Oracle, RandomMixedTexts) {
    random_bytes rng{0x5EED0005};
    for (uint32_t i = 0; i < 200000 && !::testing::Test::HasFailure(); ++i) {
        const std::vector<uint8_t> bytes = rng.mixed(12, true);
        const uint32_t n = static_cast<uint32_t>(bytes.size());
        std::vector<char> exact(bytes.begin(), bytes.end());
        // The copy has no terminator and exactly n bytes, which lets the sanitizer catch a read
        // past the end. The empty literal avoids a possible null pointer when n is 0.
        EXPECT_EQ(pkr_utf8_validate_n(n != 0 ? exact.data() : "", n), oracle_valid(bytes.data(), n) ? 1 : 0)
            << ::testing::PrintToString(bytes);

        // The NUL-terminated operations see the text up to its first NUL.
        std::vector<char> text(bytes.begin(), bytes.end());
        text.push_back(0);
        const size_t nul = strlen(text.data());
        int32_t count = 0;
        size_t at = 0;
        while (at < nul && count >= 0) {
            const int len = oracle_length(bytes.data() + at, nul - at);
            // The first character without a row turns the count into -1, which also ends the loop;
            // a length of 0 would otherwise keep it at the same place.
            count = len != 0 ? count + 1 : -1;
            at += static_cast<size_t>(len);
        }
        EXPECT_EQ(pkr_utf8_count(text.data()), count) << ::testing::PrintToString(bytes);
        EXPECT_EQ(pkr_utf8_validate(text.data()), count >= 0 ? 1 : 0) << ::testing::PrintToString(bytes);
    }
}

TEST(Utf8Encode, RoundTripsEveryScalarValueThroughItsRowOfTable37) {
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Jumps over the surrogates, which have no row in the table and are refused by the
        // encoder.
        if (cp == 0xD800) cp = 0xE000;
        char out[4];
        const int n = pkr_utf8_encode(cp, out);
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(out);
        const well_formed_row *row = nullptr;
        // The row is found by code point and then matched by bytes, so an encoder that picked a
        // longer form or a wrong lead byte fails against it.
        for (const well_formed_row &r : table_3_7) {
            if (cp >= r.first_cp && cp <= r.last_cp) row = &r;
        }
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(n, row->length) << std::hex << cp;
        ASSERT_TRUE(row_matches(*row, bytes, 4)) << std::hex << cp;
        ASSERT_EQ(oracle_value(bytes, n), cp);
        ASSERT_EQ(pkr_utf8_validate_n(out, static_cast<uint32_t>(n)), 1) << std::hex << cp;
        // U+0000 is left out because decode_one treats it as the terminator and would not advance
        // by its length of 1.
        if (cp != 0) {
            // The zeroed fifth byte terminates even a four-byte character.
            char text[5] = {};
            memcpy(text, out, static_cast<size_t>(n));
            const char *cursor = text;
            ASSERT_EQ(pkr_utf8_decode_one(&cursor), static_cast<int32_t>(cp));
            ASSERT_EQ(cursor, text + n);
        }
    }
    char out[4] = {'#', '#', '#', '#'};
    // All 2048 surrogates go through one buffer, so a single stray write by any of these calls is
    // still there for the comparison below.
    for (uint32_t cp = 0xD800; cp <= 0xDFFF; ++cp) ASSERT_EQ(pkr_utf8_encode(cp, out), 0);
    EXPECT_EQ(memcmp(out, "####", 4), 0);
}

// ---- the stream decoder -------------------------------------------------------

struct feed_step {
    uint8_t byte;
    // Needed to tell a decoded U+0000 from an unused slot, as both read 0: when F0 9F is broken by
    // NUL the count is 2 and the second value is a real 0.
    uint32_t count;
    uint32_t out0, out1;
};

TEST(Utf8Stream, FeedsByteByByteAsDocumented) {
    struct stream_case {
        const char *name;
        std::vector<feed_step> steps;
    } const cases[] = {
        {"euro", {{0xE2, 0, 0, 0}, {0x82, 0, 0, 0}, {0xAC, 1, 0x20AC, 0}}},
        {"broken by ASCII", {{0xE2, 0, 0, 0}, {0x41, 2, 0xFFFD, 0x41}}},
        {"overlong consumed whole", {{0xE0, 0, 0, 0}, {0x80, 0, 0, 0}, {0x80, 1, 0xFFFD, 0}}},
        {"C0 refused at once", {{0xC0, 1, 0xFFFD, 0}, {0x80, 1, 0xFFFD, 0}}},
        {"C1 refused at once", {{0xC1, 1, 0xFFFD, 0}}},
        {"F5 refused at once", {{0xF5, 1, 0xFFFD, 0}, {0x80, 1, 0xFFFD, 0}}},
        {"broken by a lead", {{0xE2, 0, 0, 0}, {0xC3, 1, 0xFFFD, 0}, {0xA9, 1, 0xE9, 0}}},
        {"surrogate consumed whole", {{0xED, 0, 0, 0}, {0xA0, 0, 0, 0}, {0x80, 1, 0xFFFD, 0}}},
        {"above U+10FFFF", {{0xF4, 0, 0, 0}, {0x90, 0, 0, 0}, {0x80, 0, 0, 0}, {0x80, 1, 0xFFFD, 0}}},
        {"U+10FFFF", {{0xF4, 0, 0, 0}, {0x8F, 0, 0, 0}, {0xBF, 0, 0, 0}, {0xBF, 1, 0x10FFFF, 0}}},
        {"NUL", {{0x00, 1, 0, 0}}},
        {"stray continuation", {{0xBF, 1, 0xFFFD, 0}}},
        {"broken by a refused byte", {{0xC3, 0, 0, 0}, {0xFF, 2, 0xFFFD, 0xFFFD}}},
        {"broken by NUL", {{0xF0, 0, 0, 0}, {0x9F, 0, 0, 0}, {0x00, 2, 0xFFFD, 0}}},
    };
    for (const auto &c : cases) {
        // A zeroed record is the idle state, so no reset call is needed before the first byte.
        pkr_utf8_stream s = {};
        for (const feed_step &step : c.steps) {
            // The fill value differs from the expected 0, so these cases also require the feed to
            // write both slots, even when it reports nothing.
            uint32_t out[2] = {0xDEAD, 0xDEAD};
            EXPECT_EQ(pkr_utf8_stream_feed(&s, step.byte, out), step.count) << c.name;
            EXPECT_EQ(out[0], step.out0) << c.name;
            EXPECT_EQ(out[1], step.out1) << c.name;
        }
    }
}

TEST(Utf8Stream, NullRecordOrOutputWritesNothingAndResetGoesIdle) {
    uint32_t out[2] = {7, 7};
    EXPECT_EQ(pkr_utf8_stream_feed(nullptr, 0x41, out), 0u);
    EXPECT_EQ(out[0], 7u);
    EXPECT_EQ(out[1], 7u);

    pkr_utf8_stream s = {};
    // E2 opens a sequence that waits for two more bytes. If the null-output feed below took its
    // 82, only one would still be awaited.
    EXPECT_EQ(pkr_utf8_stream_feed(&s, 0xE2, out), 0u);
    EXPECT_EQ(pkr_utf8_stream_feed(&s, 0x82, nullptr), 0u);
    EXPECT_EQ(s.remaining, 2);  // the refused feed did not touch the record

    // No flush: the open sequence waits until a reset discards it.
    pkr_utf8_stream_reset(&s);
    EXPECT_EQ(s.value, 0u);
    EXPECT_EQ(s.minimum, 0u);
    EXPECT_EQ(s.remaining, 0);
    // After the reset AC is a stray continuation and gives U+FFFD at once. Had the sequence stayed
    // open, it would have been taken as its second byte and given nothing.
    EXPECT_EQ(pkr_utf8_stream_feed(&s, 0xAC, out), 1u);
    EXPECT_EQ(out[0], 0xFFFDu);
    pkr_utf8_stream_reset(nullptr);
}

TEST(Utf8Stream, EveryScalarValueDecodesOnItsLastByte) {
    // One record serves all values without a reset, so anything left behind by one character would
    // spoil the next.
    pkr_utf8_stream s = {};
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp == 0xD800) cp = 0xE000;
        char enc[4];
        const int n = pkr_utf8_encode(cp, enc);
        for (int i = 0; i < n; ++i) {
            uint32_t out[2];
            const uint32_t got = pkr_utf8_stream_feed(&s, static_cast<uint8_t>(enc[i]), out);
            if (i + 1 < n) {
                ASSERT_EQ(got, 0u) << std::hex << cp;
            } else {
                ASSERT_EQ(got, 1u) << std::hex << cp;
                ASSERT_EQ(out[0], cp);
            }
        }
        ASSERT_EQ(s.remaining, 0) << std::hex << cp;
    }
}

TEST(Utf8Stream, AgreesWithValidatingDecoderOnWellFormedText) {
    random_bytes rng{0x5EED0006};
    // Shared by all texts on purpose: well-formed text must end idle, so the next one can start on
    // the same record.
    pkr_utf8_stream s = {};
    for (uint32_t i = 0; i < 50000 && !::testing::Test::HasFailure(); ++i) {
        std::vector<uint8_t> text;
        const uint32_t chars = rng.below(16);
        for (uint32_t k = 0; k < chars; ++k) rng.well_formed(text, true);
        // Confirms that the generator kept its promise before the decoders are compared. An empty
        // text may pass a null pointer here, which is valid with length 0.
        ASSERT_EQ(pkr_utf8_validate_n(reinterpret_cast<const char *>(text.data()), static_cast<uint32_t>(text.size())), 1);
        EXPECT_EQ(stream_decode(text, s), validating_decode(text)) << ::testing::PrintToString(text);
        EXPECT_EQ(s.remaining, 0);
    }
}

// Each three-byte input is fed once; its one- and two-byte prefixes are
// checked on the way when the bytes after them are 0, so each is seen once.
TEST(Utf8Stream, EveryOneToThreeByteInputFollowsItsOwnRule) {
    for (uint32_t v = 0; v < (1u << 24) && !::testing::Test::HasFailure(); ++v) {
        const uint8_t bytes[3] = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        pkr_utf8_stream s = {};
        // Room for two values from each of the three feeds; the feed is handed a pair of slots
        // starting at the current count.
        uint32_t got[6];
        size_t got_n = 0;
        for (size_t len = 1; len <= 3; ++len) {
            got_n += pkr_utf8_stream_feed(&s, bytes[len - 1], got + got_n);
            // Holds the bytes not yet fed. For E2 82 00 it is 8200 after the first byte, so that
            // prefix is skipped, and 0 after the second, so E2 82 is checked here. Otherwise a
            // one-byte prefix would be compared 65536 times.
            const uint32_t later_bytes = v & ((1u << (8 * (3 - len))) - 1);
            if (len < 3 && later_bytes != 0) continue;
            uint32_t want[3];
            int pending = 0;
            const size_t want_n = stream_model(bytes, len, &pending, want);
            // The counts are compared first, so memcmp does not look at slots that were never
            // filled.
            if (got_n != want_n || memcmp(got, want, want_n * sizeof want[0]) != 0 || s.remaining != pending) {
                ADD_FAILURE() << "stream disagrees on " << ::testing::PrintToString(std::vector<uint8_t>(bytes, bytes + len));
                break;
            }
        }
    }
}

TEST(Utf8Stream, RandomIllFormedTextFollowsItsOwnRule) {
    random_bytes rng{0x5EED0007};
    uint32_t replacements = 0;
    for (uint32_t i = 0; i < 200000 && !::testing::Test::HasFailure(); ++i) {
        const std::vector<uint8_t> bytes = rng.mixed(12, true);
        // Starts afresh for each text because a random one may end in an open sequence, while the
        // model always begins idle.
        pkr_utf8_stream s = {};
        int pending = 0;
        const std::vector<uint32_t> want = stream_model(bytes, &pending);
        EXPECT_EQ(stream_decode(bytes, s), want) << ::testing::PrintToString(bytes);
        // The open tail gives no output, so comparing the values alone would miss a wrong number
        // of awaited bytes.
        EXPECT_EQ(s.remaining, pending) << ::testing::PrintToString(bytes);
        for (uint32_t cp : want) replacements += cp == 0xFFFD;
    }
    EXPECT_GT(replacements, 50000u);  // the sample is mostly ill-formed somewhere
}

}  // namespace
