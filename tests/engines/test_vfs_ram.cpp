// RAM file store: path rules, size limits, create versus write, the full
// table, listing order, handles and the advisory lock. Every refusal is
// checked against a byte copy of the whole table and the lock word.
#include "engines/vfs_ram.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// Exercises the RAM file store through its pkr_vfs_ functions, and also reads the globals files
// and locked directly to see effects that the functions do not report. Both globals outlive a
// test, so the fixture calls pkr_vfs_init before each one. The helpers turn file contents and the
// listing into strings for comparison. A snapshot belongs directly before the calls expected to
// fail, because a successful call in between would make the later comparison fail.
const uint8_t *u8(const char *s) { return reinterpret_cast<const uint8_t *>(s); }

struct store_snapshot {
    std::vector<uint8_t> table;
    uint32_t lock;
};

// Copies raw bytes, so a refused call that scribbles into a free entry or past a file's size shows
// up too. This needs files to be visible as an array; for a pointer, sizeof would cover only the
// pointer itself.
store_snapshot snapshot() {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(files);
    return {std::vector<uint8_t>(p, p + sizeof files), locked};
}

bool unchanged(const store_snapshot &before) {
    return memcmp(before.table.data(), files, sizeof files) == 0 && before.lock == locked;
}

std::string contents(const char *path) {
    vfs_handle h = {};
    if (!pkr_vfs_open_exclusive(path, &h)) return "<none>";
    return std::string(reinterpret_cast<const char *>(h.data), h.size);
}

// The index stays below the count because a name past the end is null, from which no std::string
// may be built. The strings are copies, so they stay valid when the table changes later.
std::vector<std::string> listing() {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < pkr_vfs_count(); ++i) names.push_back(pkr_vfs_name(i));
    return names;
}

class VfsRam : public ::testing::Test {
protected:
    void SetUp() override { pkr_vfs_init(); }
};

TEST_F(VfsRam, PathRulesHoldForEveryOperationThatTakesAPath) {
    const std::string longest = "/" + std::string(94, 'p');    // 95 bytes
    const std::string too_long = "/" + std::string(95, 'p');   // 96 bytes
    // These 301 bytes would wrap to 45 in an eight-bit length, so this row also catches a length
    // counter that is too narrow.
    const std::string far_too_long = "/" + std::string(300, 'p');
    struct path_case {
        const char *path;
        // The rows fix the rules: a leading slash with at least one byte after it, no backslash,
        // and no two dots in a row anywhere, even inside a name as in /a..b. Single dots, a double
        // slash and bytes above 0x7F are accepted. The first three pointers borrow from the
        // strings above, which must outlive the loop.
        bool valid;
    } const cases[] = {
        {longest.c_str(), true},
        {too_long.c_str(), false},
        {far_too_long.c_str(), false},
        {"/", false},
        {"", false},
        {"home/a.txt", false},
        {nullptr, false},
        {"/.", true},
        {"/a.b", true},
        {"/a..b", false},
        {"/..", false},
        {"/../x", false},
        {"/x/..", false},
        {"/a\\b", false},
        {"\\a", false},
        {"/home/readme.txt", true},
        {"//", true},
        {"/a/./b.", true},
        {"/Gr\xC3\xBC\xC3\x9F\xFF", true},
    };
    for (const path_case &c : cases) {
        SCOPED_TRACE(c.path != nullptr ? c.path : "(null)");
        // Each row starts from an empty store, so the count at the end of the row is exactly 1 or
        // 0.
        pkr_vfs_init();
        EXPECT_EQ(pkr_vfs_can_write_path(c.path), c.valid ? 1 : 0);
        const store_snapshot before = snapshot();
        const int created = pkr_vfs_create_ram(c.path, u8("x"), 1);
        EXPECT_EQ(created, c.valid ? 1 : 0);
        if (!c.valid) {
            EXPECT_TRUE(unchanged(before));
            // Write can create a missing file as well, so it needs its own proof that it applies
            // the path rules.
            EXPECT_EQ(pkr_vfs_write_ram(c.path, u8("x"), 1), 0);
            EXPECT_TRUE(unchanged(before));
        }
        EXPECT_EQ(pkr_vfs_is_ram_file(c.path), c.valid ? 1 : 0);
        static uint8_t marker;
        // The handle starts with non-zero values, because a failed open that cleared a zeroed
        // handle would go unnoticed.
        vfs_handle h = {&marker, 77, 5};
        const vfs_handle original = h;
        EXPECT_EQ(pkr_vfs_open_exclusive(c.path, &h), c.valid ? 1 : 0);
        if (!c.valid) {
            EXPECT_EQ(h.data, original.data);
            EXPECT_EQ(h.size, original.size);
            EXPECT_EQ(h.offset, original.offset);
        }
        EXPECT_EQ(pkr_vfs_acquire(c.path, &h), c.valid ? 1 : 0);
        EXPECT_EQ(pkr_vfs_count(), c.valid ? 1u : 0u);
    }
}

TEST_F(VfsRam, PathsCompareAsExactBytes) {
    ASSERT_EQ(pkr_vfs_create_ram("/a", u8("lower"), 5), 1);
    EXPECT_EQ(pkr_vfs_create_ram("/A", u8("upper"), 5), 1);
    // A trailing slash makes a different name, and a path that could never be stored is simply
    // reported as no file.
    EXPECT_EQ(pkr_vfs_is_ram_file("/a/"), 0);
    EXPECT_EQ(pkr_vfs_is_ram_file("/"), 0);
    EXPECT_EQ(pkr_vfs_is_ram_file(""), 0);
    EXPECT_EQ(contents("/a"), "lower");
    EXPECT_EQ(contents("/A"), "upper");
    EXPECT_EQ(pkr_vfs_count(), 2u);
}

TEST_F(VfsRam, StoresUpTo65536BytesAndRefusesOneMore) {
    std::vector<uint8_t> big(65537);
    // Neighbouring bytes differ by 7 (3, 10, 17 and so on), so a copy shifted by one byte cannot
    // match.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + 3);

    ASSERT_EQ(pkr_vfs_create_ram("/big", big.data(), 65536), 1);
    vfs_handle h = {};
    ASSERT_EQ(pkr_vfs_open_exclusive("/big", &h), 1);
    EXPECT_EQ(h.size, 65536u);
    EXPECT_EQ(memcmp(h.data, big.data(), 65536), 0);

    const store_snapshot before = snapshot();
    EXPECT_EQ(pkr_vfs_create_ram("/other", big.data(), 65537), 0);
    // The size must be refused before any byte is read, since only 65536 bytes remain after
    // big.data() + 1. The shifted source also differs from the stored bytes, so a partial copy
    // would show.
    EXPECT_EQ(pkr_vfs_write_ram("/big", big.data() + 1, 65537), 0);
    EXPECT_EQ(pkr_vfs_write_ram("/big", nullptr, 1), 0);
    EXPECT_EQ(pkr_vfs_create_ram("/other", nullptr, 5), 0);
    EXPECT_TRUE(unchanged(before));

    // A null pointer with no bytes is an empty file.
    EXPECT_EQ(pkr_vfs_create_ram("/empty", nullptr, 0), 1);
    EXPECT_EQ(contents("/empty"), "");
    EXPECT_EQ(pkr_vfs_write_ram("/big", nullptr, 0), 1);
    EXPECT_EQ(contents("/big"), "");
}

TEST_F(VfsRam, CreateKeepsAnExistingFileWhileWriteReplacesItInPlace) {
    ASSERT_EQ(pkr_vfs_create_ram("/a", u8("one"), 3), 1);
    ASSERT_EQ(pkr_vfs_create_ram("/b", u8("bee"), 3), 1);
    ASSERT_EQ(pkr_vfs_create_ram("/c", u8("sea"), 3), 1);

    const store_snapshot before = snapshot();
    EXPECT_EQ(pkr_vfs_create_ram("/a", u8("two!"), 4), 0);
    EXPECT_TRUE(unchanged(before));
    EXPECT_EQ(contents("/a"), "one");

    // One file grows from 3 to 11 bytes and its neighbour shrinks from 3 to 1. Neither may move in
    // the listing or disturb /c, so the sizes by index become 11, 1 and 3.
    EXPECT_EQ(pkr_vfs_write_ram("/a", u8("longer text"), 11), 1);
    EXPECT_EQ(contents("/a"), "longer text");
    EXPECT_EQ(pkr_vfs_write_ram("/b", u8("b"), 1), 1);
    EXPECT_EQ(contents("/b"), "b");
    EXPECT_EQ(listing(), (std::vector<std::string>{"/a", "/b", "/c"}));
    EXPECT_EQ(pkr_vfs_size(0), 11u);
    EXPECT_EQ(pkr_vfs_size(1), 1u);
    EXPECT_EQ(pkr_vfs_size(2), 3u);

    // Write of a new path creates it, after the others.
    EXPECT_EQ(pkr_vfs_write_ram("/d", u8("dee"), 3), 1);
    EXPECT_EQ(listing(), (std::vector<std::string>{"/a", "/b", "/c", "/d"}));
}

TEST_F(VfsRam, FullTableRefusesNewPathsButStillOverwrites) {
    for (int i = 0; i < 8; ++i) {
        const std::string path = "/f" + std::to_string(i);
        ASSERT_EQ(pkr_vfs_create_ram(path.c_str(), u8("data"), 4), 1);
    }
    EXPECT_EQ(pkr_vfs_count(), 8u);
    EXPECT_EQ(pkr_vfs_ram_count(), 8u);

    const store_snapshot before = snapshot();
    EXPECT_EQ(pkr_vfs_create_ram("/new", u8("x"), 1), 0);
    EXPECT_EQ(pkr_vfs_write_ram("/new", u8("x"), 1), 0);
    // An existing path is no way round the refusal: create fails on it whether or not the table is
    // full.
    EXPECT_EQ(pkr_vfs_create_ram("/f3", u8("x"), 1), 0);
    EXPECT_TRUE(unchanged(before));
    EXPECT_EQ(pkr_vfs_is_ram_file("/new"), 0);

    // The last entry is the one overwritten, so a search that stops one short would fail here.
    EXPECT_EQ(pkr_vfs_write_ram("/f7", u8("seven"), 5), 1);
    EXPECT_EQ(contents("/f7"), "seven");
    EXPECT_EQ(pkr_vfs_count(), 8u);
}

TEST_F(VfsRam, NameAndSizePastTheLastFileAreNullAndZero) {
    EXPECT_EQ(pkr_vfs_name(0), nullptr);
    EXPECT_EQ(pkr_vfs_size(0), 0u);
    ASSERT_EQ(pkr_vfs_create_ram("/one", u8("1"), 1), 1);
    ASSERT_EQ(pkr_vfs_create_ram("/two", u8("22"), 2), 1);
    EXPECT_STREQ(pkr_vfs_name(1), "/two");
    EXPECT_EQ(pkr_vfs_size(1), 2u);
    EXPECT_EQ(pkr_vfs_name(pkr_vfs_count()), nullptr);
    EXPECT_EQ(pkr_vfs_size(pkr_vfs_count()), 0u);
    // The largest index catches a bounds check written as index + 1, which would wrap to 0 and
    // pass.
    EXPECT_EQ(pkr_vfs_name(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(pkr_vfs_size(0xFFFFFFFFu), 0u);
}

TEST_F(VfsRam, LockIsAPlainAdvisoryFlag) {
    EXPECT_EQ(pkr_vfs_try_lock(), 1);
    const store_snapshot before = snapshot();
    EXPECT_EQ(pkr_vfs_try_lock(), 0);
    EXPECT_TRUE(unchanged(before));

    // The store's own operations ignore it.
    EXPECT_EQ(pkr_vfs_create_ram("/held", u8("x"), 1), 1);
    vfs_handle h = {};
    EXPECT_EQ(pkr_vfs_open_exclusive("/held", &h), 1);
    // The word is still 1, so create and open neither released the lock nor counted on top of it.
    EXPECT_EQ(locked, 1u);

    pkr_vfs_unlock();
    EXPECT_EQ(pkr_vfs_try_lock(), 1);
    pkr_vfs_unlock();
    pkr_vfs_unlock();  // releasing a free lock is harmless
    // The flag does not count releases: after two unlocks in a row, a single try_lock takes it
    // again.
    EXPECT_EQ(pkr_vfs_try_lock(), 1);
}

TEST_F(VfsRam, InitEmptiesTheStoreAndReleasesTheLock) {
    ASSERT_EQ(pkr_vfs_create_ram("/home/readme.txt", u8("hello"), 5), 1);
    ASSERT_EQ(pkr_vfs_create_ram("/home/notes.txt", u8("notes"), 5), 1);
    ASSERT_EQ(pkr_vfs_try_lock(), 1);

    pkr_vfs_init();
    EXPECT_EQ(pkr_vfs_count(), 0u);
    EXPECT_EQ(pkr_vfs_is_ram_file("/home/readme.txt"), 0);
    EXPECT_EQ(pkr_vfs_name(0), nullptr);
    vfs_handle h = {};
    EXPECT_EQ(pkr_vfs_open_exclusive("/home/notes.txt", &h), 0);
    EXPECT_EQ(pkr_vfs_try_lock(), 1);

    EXPECT_EQ(pkr_vfs_create_ram("/home/notes.txt", u8("new"), 3), 1);
    EXPECT_EQ(contents("/home/notes.txt"), "new");
    // This file was second before the init and is now first, so the listing order starts afresh as
    // well.
    EXPECT_STREQ(pkr_vfs_name(0), "/home/notes.txt");
}

TEST_F(VfsRam, HandleSeesNewBytesButKeepsItsOldSize) {
    ASSERT_EQ(pkr_vfs_create_ram("/doc", u8("first"), 5), 1);
    vfs_handle a = {};
    vfs_handle b = {};
    ASSERT_EQ(pkr_vfs_open_exclusive("/doc", &a), 1);
    ASSERT_EQ(pkr_vfs_acquire("/doc", &b), 1);  // any number of opens
    EXPECT_EQ(a.data, files[0].data);            // a view into the table, not a copy
    EXPECT_EQ(b.data, a.data);
    EXPECT_EQ(a.offset, 0u);
    EXPECT_EQ(locked, 0u);

    ASSERT_EQ(pkr_vfs_write_ram("/doc", u8("second!"), 7), 1);
    EXPECT_EQ(a.size, 5u);
    // The handle keeps the size from its open but points at live bytes. Of the 7 bytes in
    // "second!" it therefore covers the first 5, while the table already reports 7.
    EXPECT_EQ(memcmp(a.data, "secon", 5), 0);
    EXPECT_EQ(pkr_vfs_size(0), 7u);

    // Close clears only the handle it is given; b stays usable and still holds size 5 further
    // down.
    pkr_vfs_close(&a);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.size, 0u);
    EXPECT_EQ(a.offset, 0u);
    pkr_vfs_close(nullptr);

    const store_snapshot before = snapshot();
    EXPECT_EQ(pkr_vfs_open_exclusive("/doc", nullptr), 0);
    EXPECT_EQ(pkr_vfs_acquire("/doc", nullptr), 0);
    EXPECT_EQ(pkr_vfs_open_exclusive("/missing", &b), 0);
    EXPECT_EQ(b.size, 5u);  // the failed open left the handle as it was
    EXPECT_TRUE(unchanged(before));
}

TEST_F(VfsRam, WriteMayTakeItsBytesAndPathFromTheStoreItself) {
    ASSERT_EQ(pkr_vfs_create_ram("/doc", u8("abcdef"), 6), 1);
    vfs_handle h = {};
    ASSERT_EQ(pkr_vfs_open_exclusive("/doc", &h), 1);
    // Source and destination overlap, shifted by one byte, and the path is the table's own name.
    // The copy must cope with overlap, and the entry must not be cleared before path and data have
    // been used; only then does "abcdef" become "bcdef".
    EXPECT_EQ(pkr_vfs_write_ram(pkr_vfs_name(0), h.data + 1, 5), 1);
    EXPECT_EQ(contents("/doc"), "bcdef");
    EXPECT_EQ(listing(), (std::vector<std::string>{"/doc"}));
}

}  // namespace
