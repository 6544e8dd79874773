// The structure-table walk and the entry-point search over a fake BIOS area.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

#include "fixtures/smbios_table.h"
#include "kernel/dev/smbios.h"

using fixture::smbios_table;

namespace {

// Tables built byte by byte go through pkr_smbios_parse, and the record that comes back is
// compared with totals and counts worked out beforehand. Parameterised suites cover the rules for
// single structures and the budget of 4096 structures, while plain tests cover null arguments and
// the limits on length. The later tests put tables and entry points into fake::low_memory and run
// pkr_smbios_search_bios_area over it. That memory is shared between tests, so their fixture
// clears it first. Where a refusal must leave the output alone, the output is filled with a marker
// before the call.
constexpr uint64_t mib = 1ull << 20;
constexpr uint64_t gib = 1ull << 30;

// One table with the outcome expected of it. When result is 0 the figures after it are not
// compared, since the record must then stay as it was. Unsized devices are part of device_count
// too: one device of 1 GiB and one of unknown size give 2 devices, 1 unsized and a total of 1 GiB.
struct parse_case {
    const char *name;
    std::vector<uint8_t> table;
    int result;
    uint64_t total_bytes;
    uint32_t device_count;
    uint32_t unsized_count;
    // Expected without bit 7, so an enclosure byte of 0x8A becomes 0x0A here; 0 when the table
    // gives no chassis type.
    uint8_t chassis_type;
};

// Takes the vector by value, so the caller's own bytes are not shortened. The input must not be
// empty, as pop_back on an empty vector is undefined.
std::vector<uint8_t> cut_last_byte(std::vector<uint8_t> bytes) {
    bytes.pop_back();
    return bytes;
}

// The size word at offset 0x0C counts MiB, or KiB when bit 15 is set: 0x2000 is 8 GiB, while
// 0x8400 leaves 0x400 KiB, which is 1 MiB. 0x7FFF refers to the 32-bit MiB count at offset 0x1C,
// so the structure must reach 0x1C + 4 = 32 bytes, and one of 31 fails the whole table. 0 is an
// empty socket and 0xFFFF an unknown size.
std::vector<parse_case> parse_cases() {
    // Several failing tables begin with a good 1 GiB device, so a walk that stored its sums as it
    // went would be caught by the changed record. The smallest structure is a 4-byte header and
    // two zero bytes. An entry point taken for a table fails at its second byte: the 'S' of its
    // anchor reads as a length of 83, longer than the entry point itself.
    return {
        {"TwoEightGibDevices", smbios_table().enclosure(1).device(0x2000).device(0x2000).end().bytes,
         1, 16 * gib, 2, 0, 1},
        {"SizeWithBit15CountsKib", smbios_table().device(0x8400).end().bytes, 1, 1024 * 1024, 1, 0, 0},
        {"ExtendedSizeInLength0x28", smbios_table().device(0x7FFF, 0x28, 0x00010000).end().bytes,
         1, 64 * gib, 1, 0, 0},
        {"ExtendedSizeInLength32", smbios_table().device(0x7FFF, 32, 3).end().bytes, 1, 3 * mib, 1, 0, 0},
        {"ExtendedSizeInLength0x1BFails", smbios_table().device(0x7FFF, 0x1B, 0x00010000).end().bytes,
         0, 0, 0, 0, 0},
        {"ExtendedSizeInLength31Fails", smbios_table().device(0x7FFF, 31, 1).end().bytes, 0, 0, 0, 0, 0},
        {"ExtendedSizeZeroIsUnsized", smbios_table().device(0x0400).device(0x7FFF, 0x28, 0).bytes,
         1, gib, 2, 1, 0},
        {"ExtendedSizeNegativeIsUnsized", smbios_table().device(0x7FFF, 0x28, 0x80000000).bytes,
         1, 0, 1, 1, 0},
        {"UnknownSizeParsesAsUnsized", smbios_table().device(0x0400).device(0xFFFF).end().bytes,
         1, gib, 2, 1, 0},
        {"EmptySocketsAreNotCounted", smbios_table().device(0).device(0).end().bytes, 1, 0, 0, 0, 0},
        {"DeviceOfLength21IsLongEnough", smbios_table().device(0x0800, 21).bytes, 1, 2 * gib, 1, 0, 0},
        {"DeviceOfLength20Fails", smbios_table().device(0, 20).end().bytes, 0, 0, 0, 0, 0},
        {"SizeAtOffset12OfOtherTypesIgnored", smbios_table().add(16, 23, {{0x0C, 2, 0x2000}}).end().bytes,
         1, 0, 0, 0, 0},
        {"EndsExactlyAfterLastStructure", smbios_table().device(0x0800).bytes, 1, 2 * gib, 1, 0, 0},
        {"Type127EndsWalkWhateverFollows",
         smbios_table().device(0x0800).end().raw({17, 0xFF, 0, 0, 1}).bytes, 1, 2 * gib, 1, 0, 0},
        {"LastEnclosureWinsWithoutBit7", smbios_table().enclosure(3).enclosure(0x8A).end().bytes,
         1, 0, 0, 0, 0x0A},
        // With a formatted length of 5, offset 5 is the first string's 'Q'.
        {"EnclosureOfLength5HasNoChassis", smbios_table().enclosure(9, 5).end().bytes, 1, 0, 0, 0, 0},
        {"SmallestTable", smbios_table().add(1, 4).bytes, 1, 0, 0, 0, 0},
        {"EntryPointHandedOverAsTable", fixture::entry_point(0xF5A10, 0x184), 0, 0, 0, 0, 0},
        // Taken with a formatted length of 3, the string set 'A' would end the table.
        {"FormattedLength3", smbios_table().raw({1, 3, 0, 'A', 0, 0}).bytes, 0, 0, 0, 0, 0},
        {"HeaderRunsPastEnd", smbios_table().device(0x0400).raw({17, 0x28, 0, 0, 0, 0}).bytes,
         0, 0, 0, 0, 0},
        {"NoRoomForStringTerminator", smbios_table().device(0x0400).raw({1, 5, 0, 0, 0, 0}).bytes,
         0, 0, 0, 0, 0},
        {"MissingStringTerminator", cut_last_byte(smbios_table().device(0x0400).bytes), 0, 0, 0, 0, 0},
        {"TableStopsInNextHeader", smbios_table().device(0x0400).raw({1, 4, 0}).bytes, 0, 0, 0, 0, 0},
        {"OneByteAfterLastStructure", smbios_table().device(0x0400).raw({1}).bytes, 0, 0, 0, 0, 0},
        {"LengthBelow6", cut_last_byte(smbios_table().add(1, 4).bytes), 0, 0, 0, 0, 0},
    };
}

// GoogleTest finds this overload through the namespace of parse_case and prints the name in its
// messages; without it the struct would be shown as raw bytes.
void PrintTo(const parse_case &c, std::ostream *os) { *os << c.name; }

class smbios_parse : public ::testing::TestWithParam<parse_case> {};

TEST_P(smbios_parse, WalksTableAndWritesRecordOnlyOnSuccess) {
    const parse_case &c = GetParam();
    pkr_smbios_info info;
    // A pattern instead of zeros shows up a field left unset by a successful walk as well as a
    // stray write by a failed one.
    memset(&info, 0xA5, sizeof info);
    pkr_smbios_info before = info;
    // An exactly sized copy, so that a read past the end trips the sanitizer.
    std::unique_ptr<uint8_t[]> table(new uint8_t[c.table.size()]);
    memcpy(table.get(), c.table.data(), c.table.size());

    // An ASSERT, because after a wrong result the comparisons below would say nothing useful about
    // the record.
    ASSERT_EQ(pkr_smbios_parse(table.get(), static_cast<uint32_t>(c.table.size()), &info), c.result);
    if (c.result == 0) {
        EXPECT_EQ(memcmp(&info, &before, sizeof info), 0) << "record touched by a failed walk";
        return;
    }
    EXPECT_EQ(info.total_bytes, c.total_bytes);
    EXPECT_EQ(info.device_count, c.device_count);
    EXPECT_EQ(info.unsized_count, c.unsized_count);
    EXPECT_EQ(info.chassis_type, c.chassis_type);
}

// The names become part of the test names, so they must be unique within the suite and hold
// nothing but letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(tables, smbios_parse, ::testing::ValuesIn(parse_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// The null table comes with a length of 16, which is long enough, and the null record with a table
// that parses, so each call has one thing wrong.
TEST(smbios_parse_limits, NullTableOrRecordIsRefused) {
    const std::vector<uint8_t> table = smbios_table().device(0x0400).end().bytes;
    pkr_smbios_info info = {};
    EXPECT_EQ(pkr_smbios_parse(nullptr, 16, &info), 0);
    EXPECT_EQ(pkr_smbios_parse(table.data(), static_cast<uint32_t>(table.size()), nullptr), 0);
}

TEST(smbios_parse_limits, LengthsBelow6AreRefusedWithoutReadingPastThem) {
    const std::vector<uint8_t> valid = smbios_table().add(1, 4).bytes;
    for (uint32_t length = 0; length < 6; ++length) {
        // The block is exactly as long as the length passed, so a read beyond it trips the
        // sanitizer. Length 0 gets one byte, which memcpy leaves unwritten; the pointer is valid
        // there too, and the length alone is the reason for refusal.
        std::unique_ptr<uint8_t[]> table(new uint8_t[length ? length : 1]);
        memcpy(table.get(), valid.data(), length);
        pkr_smbios_info info = {};
        EXPECT_EQ(pkr_smbios_parse(table.get(), length, &info), 0) << length;
    }
}

// The limit is inclusive: 0x100000 bytes are taken, and one byte more is refused.
TEST(smbios_parse_limits, LengthOfOneMibIsTheLargestTaken) {
    // The end-of-table structure first, then zeros: the walk reads only the first
    // six bytes, so only the length check tells the two calls apart.
    std::vector<uint8_t> table = smbios_table().end().bytes;
    table.resize(0x100001, 0);
    pkr_smbios_info info = {};
    EXPECT_EQ(pkr_smbios_parse(table.data(), 0x100000, &info), 1);
    info = {};
    EXPECT_EQ(pkr_smbios_parse(table.data(), 0x100001, &info), 0);
}

// The end-of-table structure counts towards the budget. 4095 plain structures and the end make
// 4096 and pass; 4096 and the end make 4097 and fail, although nothing but the end was still to
// come.
struct budget_case {
    const char *name;
    uint32_t structures;  // plain structures before the optional end-of-table one
    bool end_structure;
    int result;
};

void PrintTo(const budget_case &c, std::ostream *os) { *os << c.name; }

class smbios_budget : public ::testing::TestWithParam<budget_case> {};

TEST_P(smbios_budget, AtMost4096StructuresTheLastEndingTheTable) {
    const budget_case &c = GetParam();
    smbios_table t;
    // Each of these takes 6 bytes, so 4097 of them come to 24582 bytes, far below the 1 MiB limit;
    // a refusal is due to their number and not to the length.
    for (uint32_t i = 0; i < c.structures; ++i) t.add(1, 4);
    if (c.end_structure) t.end();
    pkr_smbios_info info = {};
    EXPECT_EQ(pkr_smbios_parse(t.bytes.data(), t.size(), &info), c.result);
}

INSTANTIATE_TEST_SUITE_P(counts, smbios_budget,
                         ::testing::Values(budget_case{"Exactly4096EndingTable", 4096, false, 1},
                                           budget_case{"Exactly4096WithEndStructure", 4095, true, 1},
                                           budget_case{"EndStructureAs4097th", 4096, true, 0},
                                           budget_case{"Plain4097", 4097, false, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(smbios_parse_limits, LargestTotalTheBudgetAllowsIsExact) {
    // 4096 devices of the largest positive extended size: the biggest sum a
    // table can reach, (2^31 - 1) MiB times 2^12, stays below 2^63.
    smbios_table t;
    // 32 bytes is the shortest structure that holds the extended size. With two bytes of
    // terminator each, the table has 4096 * 34 = 139264 bytes and stays within the length limit.
    for (int i = 0; i < 4096; ++i) t.add(17, 32, {{0x0C, 2, 0x7FFF}, {0x1C, 4, 0x7FFFFFFF}});
    pkr_smbios_info info = {};
    ASSERT_EQ(pkr_smbios_parse(t.bytes.data(), t.size(), &info), 1);
    // (2^31 - 1) * 2^20 * 2^12 is (2^31 - 1) * 2^32, which puts 0x7FFFFFFF in the upper half and
    // zeros in the lower. Neither bytes nor MiB summed in 32 bits would get there.
    EXPECT_EQ(info.total_bytes, 0x7FFFFFFF00000000ull);
    EXPECT_EQ(info.device_count, 4096u);
    EXPECT_EQ(info.unsized_count, 0u);
}

// ---- acceptance and the BIOS-area search -------------------------------------

class smbios_search : public ::testing::Test {
protected:
    // The search would find an entry point left behind by an earlier test, so the area starts out
    // as zeros.
    void SetUp() override { memset(fake::low_memory, 0, sizeof fake::low_memory); }

    // A table of one device of `size_field`, placed at address.
    static uint32_t put_table(uint32_t address, uint16_t size_field) {
        // The returned size goes into the length field of the entry point that names this table.
        // As a size field, 0x0800 gives 2 GiB and 0x1000 gives 4 GiB, while 0xFFFF makes a table
        // that parses but is not accepted.
        const std::vector<uint8_t> t = smbios_table().enclosure(1).device(size_field).end().bytes;
        fixture::place(address, t);
        return static_cast<uint32_t>(t.size());
    }
};

// Accepting asks for more than parsing. With one device of unknown size the known 1 GiB would be
// too low a total, and empty sockets give no total at all, so both tables are turned down although
// the walk gets through them.
TEST_F(smbios_search, AcceptanceNeedsSizedDevicesOnly) {
    struct {
        std::vector<uint8_t> table;
        int accepted;
    } cases[] = {
        {smbios_table().device(0x2000).device(0x2000).end().bytes, 1},
        {smbios_table().device(0x0400).device(0xFFFF).end().bytes, 0},
        {smbios_table().device(0).end().bytes, 0},
        {smbios_table().device(0x7FFF, 0x1B, 1).end().bytes, 0},
    };
    for (const auto &c : cases) {
        // 77 is not a whole number of KiB, so it cannot be the total of a table; finding it
        // afterwards shows that a refusal wrote nothing.
        uint64_t installed = 77;
        EXPECT_EQ(pkr_smbios_accept(c.table.data(), static_cast<uint32_t>(c.table.size()), &installed),
                  c.accepted);
        EXPECT_EQ(installed, c.accepted ? 16 * gib : 77);
    }
}

TEST_F(smbios_search, FindsEntryPointAndItsTable) {
    const uint32_t length = put_table(0x9000, 0x1000);
    fixture::place(0xF5000, fixture::entry_point(0x9000, static_cast<uint16_t>(length)));
    uint64_t installed = 0;
    EXPECT_EQ(pkr_smbios_search_bios_area(&installed), 1);
    EXPECT_EQ(installed, 4 * gib);
}

TEST_F(smbios_search, EntryPointOf0x20BytesAtLastBoundaryEndsAtLastByte) {
    const uint32_t length = put_table(0x9000, 0x1000);
    // 0xFFFE0 + 0x20 = 0x100000, so the last byte read is at 0xFFFFF. The next boundary, 0xFFFF0,
    // has 16 bytes left and cannot hold an entry point.
    fixture::place(0xFFFE0, fixture::entry_point(0x9000, static_cast<uint16_t>(length), 0x20));
    uint64_t installed = 0;
    EXPECT_EQ(pkr_smbios_search_bios_area(&installed), 1);
    EXPECT_EQ(installed, 4 * gib);
}

TEST_F(smbios_search, TableMayEndExactlyAtOneMib) {
    const std::vector<uint8_t> t = smbios_table().device(0x1000).end().bytes;
    // Address plus length comes to exactly 0x100000, the highest end allowed; a check that refused
    // equality would lose this table.
    const uint32_t address = 0x100000 - static_cast<uint32_t>(t.size());
    fixture::place(address, t);
    fixture::place(0xF1000, fixture::entry_point(address, static_cast<uint16_t>(t.size())));
    uint64_t installed = 0;
    EXPECT_EQ(pkr_smbios_search_bios_area(&installed), 1);
    EXPECT_EQ(installed, 4 * gib);
}

// Recomputes the intermediate checksum and the entry point's own, over as many
// bytes as its length byte says.
void fix_checksums(std::vector<uint8_t> &e, bool intermediate, bool whole) {
    // The intermediate sum goes first because its byte at 0x15 lies within the range of the outer
    // sum, which would otherwise be stale.
    if (intermediate) {
        // The old checksum must not count in the new sum. The byte stored is the sum negated
        // modulo 256: a sum of 0x30 gives 0xD0, and together they make 0x100, whose low byte is 0.
        e[0x15] = 0;
        uint8_t sum = 0;
        for (int i = 0x10; i < 0x1F; ++i) sum = static_cast<uint8_t>(sum + e[i]);
        e[0x15] = static_cast<uint8_t>(-sum);
    }
    if (whole) {
        e[4] = 0;
        uint8_t sum = 0;
        // The range follows the length byte, so the case that sets it to 0x1E gets a checksum that
        // holds over 30 bytes. It must not exceed the size of the vector.
        for (size_t i = 0; i < e[5]; ++i) sum = static_cast<uint8_t>(sum + e[i]);
        e[4] = static_cast<uint8_t>(-sum);
    }
}

struct passed_over_case {
    const char *name;
    // Changes the entry point (valid, naming a 4 GiB table at 0x9000, placed at
    // 0xF1000) or where it goes.
    std::function<void(std::vector<uint8_t> &entry, uint32_t &at)> spoil;
};

void PrintTo(const passed_over_case &c, std::ostream *os) { *os << c.name; }

// smbios_search already derives from ::testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would add a second copy of that base.
class smbios_passed_over : public smbios_search, public ::testing::WithParamInterface<passed_over_case> {};

TEST_P(smbios_passed_over, EntryPointIsPassedOver) {
    // Tables the spoilt entry points may name: each would be accepted but for
    // the unsized one at 0xA000.
    const uint32_t length = put_table(0x9000, 0x1000);
    put_table(0xA000, 0xFFFF);
    // This table and the next are good, so that an entry point naming either is turned down for
    // the address range alone.
    put_table(0x0800, 0x1000);
    put_table(0xFFF00, 0x1000);
    std::vector<uint8_t> entry = fixture::entry_point(0x9000, static_cast<uint16_t>(length));
    uint32_t at = 0xF1000;
    GetParam().spoil(entry, at);
    fixture::place(at, entry);
    uint64_t installed = 77;
    EXPECT_EQ(pkr_smbios_search_bios_area(&installed), 0);
    EXPECT_EQ(installed, 77u);
}

// memcpy works at any offset and writes in the host's byte order, which on x86 is the
// little-endian order of the fields. The vector is not grown, so the bytes must already be there.
void set32(std::vector<uint8_t> &e, size_t at, uint32_t v) { memcpy(&e[at], &v, 4); }
void set16(std::vector<uint8_t> &e, size_t at, uint16_t v) { memcpy(&e[at], &v, 2); }

// Cases that change bytes also recompute the checksums they are not about, so that the rule in the
// name is what refuses the entry. A flipped intermediate checksum, for one, comes with an outer
// sum that holds again.
INSTANTIATE_TEST_SUITE_P(
    entry_points, smbios_passed_over,
    ::testing::Values(
        passed_over_case{"LengthByte0x1E",
                         [](auto &e, auto &) { e[5] = 0x1E; fix_checksums(e, false, true); }},
        passed_over_case{"WrongAnchor", [](auto &e, auto &) { e[3] = 'X'; fix_checksums(e, false, true); }},
        passed_over_case{"BadChecksum", [](auto &e, auto &) { e[4] ^= 1; }},
        passed_over_case{"BadIntermediateChecksum",
                         [](auto &e, auto &) { e[0x15] ^= 1; fix_checksums(e, false, true); }},
        passed_over_case{"WrongIntermediateAnchor",
                         [](auto &e, auto &) { e[0x14] = 'X'; fix_checksums(e, true, true); }},
        passed_over_case{"NotOnSixteenByteBoundary", [](auto &, auto &at) { at += 8; }},
        passed_over_case{"BelowBiosArea", [](auto &, auto &at) { at = 0xEFFF0; }},
        passed_over_case{"TableAboveOneMib",
                         [](auto &e, auto &) { set32(e, 0x18, 0x200000); fix_checksums(e, true, true); }},
        passed_over_case{"TableRunsPastOneMib",
                         [](auto &e, auto &) {
                             // 0xFFF00 + 0x101 = 0x100001, one byte past the limit. The table
                             // placed there is shorter and has its own end structure, so a walk
                             // without the range check would accept it.
                             set32(e, 0x18, 0xFFF00);
                             set16(e, 0x16, 0x101);
                             fix_checksums(e, true, true);
                         }},
        passed_over_case{"TableBelow0x1000",
                         [](auto &e, auto &) { set32(e, 0x18, 0x0800); fix_checksums(e, true, true); }},
        passed_over_case{"TableLengthZero",
                         [](auto &e, auto &) { set16(e, 0x16, 0); fix_checksums(e, true, true); }},
        passed_over_case{"TableWithUnsizedDevice",
                         [](auto &e, auto &) { set32(e, 0x18, 0xA000); fix_checksums(e, true, true); }},
        passed_over_case{"TableTheWalkRefuses",
                         [](auto &e, auto &) { set32(e, 0x18, 0x9001); fix_checksums(e, true, true); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(smbios_search, BadEntryPointsBeforeAGoodOneAreSkipped) {
    const uint32_t good = put_table(0x9000, 0x0800);
    const uint32_t unsized = put_table(0xA000, 0xFFFF);
    std::vector<uint8_t> bad = fixture::entry_point(0x9000, static_cast<uint16_t>(good));
    bad[4] ^= 1;
    fixture::place(0xF0000, bad);
    // This entry point is valid and its table is not accepted: the search must go on after a
    // refused table just as after a bad checksum.
    fixture::place(0xF0100, fixture::entry_point(0xA000, static_cast<uint16_t>(unsized)));
    fixture::place(0xF0200, fixture::entry_point(0x9000, static_cast<uint16_t>(good)));
    uint64_t installed = 0;
    EXPECT_EQ(pkr_smbios_search_bios_area(&installed), 1);
    EXPECT_EQ(installed, 2 * gib);
}

TEST_F(smbios_search, FirstAcceptedEntryPointWins) {
    const uint32_t low = put_table(0x9000, 0x0800);
    const uint32_t high = put_table(0xA000, 0x1000);
    // The higher address is placed first and names the smaller table. A result of 4 GiB therefore
    // shows that the lowest address wins, not the order of placing.
    fixture::place(0xFE000, fixture::entry_point(0x9000, static_cast<uint16_t>(low)));
    fixture::place(0xF2000, fixture::entry_point(0xA000, static_cast<uint16_t>(high)));
    uint64_t installed = 0;
    EXPECT_EQ(pkr_smbios_search_bios_area(&installed), 1);
    EXPECT_EQ(installed, 4 * gib);
}

}  // namespace
