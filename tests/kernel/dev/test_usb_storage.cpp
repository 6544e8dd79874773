// The mass-storage class driver: what it reads from a configuration and
// from the stick's answers, and, against the fake controller with a fake
// stick, set-up at every speed and behind hubs, reads and writes of one and
// many sectors, every recovery the bulk-only transport defines, the
// refusals, removal, and the keyboard beside it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fakes/fake_platform.h"
#include "fakes/fake_usb_storage.h"
#include "fakes/fake_xhci.h"
#include "fixtures/usb_descriptors.h"
#include "kernel/dev/usb_storage.h"
#include "kernel/dev/xhci.h"

namespace {

using fake::usb_storage_model;

// ---- the configuration ---------------------------------------------------------------

struct config_case {
    const char *name;
    std::vector<uint8_t> bytes;
    // The parser's return value, 1 for a usable interface and 0 for none. Rows with 0 leave the
    // expected fields empty, because the test stops before comparing them.
    int result;
    pkr_usb_storage_interface expected;
};

class StorageConfiguration : public testing::TestWithParam<config_case> {};

// Endpoint numbers are expected without the direction bit of the address: a bulk IN endpoint at
// 0x83 must come back as in = 3, and an OUT endpoint at 0x04 as out = 4.
TEST_P(StorageConfiguration, FindsTheBulkOnlyInterfaceAndItsEndpoints) {
    const config_case &c = GetParam();
    pkr_usb_storage_interface got{};
    // An assertion, not an expectation: after a wrong return value the fields of got say nothing
    // worth comparing.
    ASSERT_EQ(pkr_usb_parse_storage_configuration(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &got), c.result);
    if (!c.result) return;
    EXPECT_EQ(got.value, c.expected.value);
    EXPECT_EQ(got.interface, c.expected.interface);
    EXPECT_EQ(got.in, c.expected.in);
    EXPECT_EQ(got.out, c.expected.out);
    EXPECT_EQ(got.in_packet, c.expected.in_packet);
    EXPECT_EQ(got.out_packet, c.expected.out_packet);
    EXPECT_EQ(got.in_burst, c.expected.in_burst);
    EXPECT_EQ(got.out_burst, c.expected.out_burst);
}

using fixture::configuration;
// The six-byte SuperSpeed companion descriptor (type 0x30), which has to follow directly the
// endpoint it describes. Its burst counts the packets beyond the first, so 15 allows 16 packets in
// a row.
const std::vector<uint8_t> companion(uint8_t burst) { return {6, 0x30, burst, 0, 0, 0}; }

// Class 8, subclass 6, protocol 0x50 is mass storage with SCSI commands over the bulk-only
// transport; endpoint attribute 2 is bulk, 3 is interrupt. Each refused row spoils one thing. Two
// end the walk early: a total length of 25 is 9 (configuration) + 9 (interface) + 7 (first
// endpoint), so the OUT endpoint lies past it; and a length byte of 0 would keep a walk that steps
// by it on the same spot for good.
INSTANTIATE_TEST_SUITE_P(
    Usb, StorageConfiguration,
    testing::Values(
        config_case{"FullSpeed", fixture::storage_configuration(), 1, {1, 0, 1, 2, 64, 64, 0, 0}},
        config_case{"SuperSpeedCompanionsGiveTheBursts",
                    configuration().interface(0, 8, 6, 0x50, 2).endpoint(0x83, 2, 1024, 0).raw(companion(15))
                        .endpoint(0x04, 2, 1024, 0).raw(companion(2)).done(),
                    1, {1, 0, 3, 4, 1024, 1024, 15, 2}},
        config_case{"OutBeforeInAndAnInterruptEndpointBetween",
                    configuration().interface(0, 8, 6, 0x50, 3).endpoint(0x01, 2, 512, 0).endpoint(0x82, 3, 8)
                        .endpoint(0x83, 2, 512, 0).done(),
                    1, {1, 0, 3, 1, 512, 512, 0, 0}},
        config_case{"AfterAKeyboardInterface",
                    configuration().interface(0, 3, 1, 1).hid().endpoint(0x81).interface(1, 8, 6, 0x50, 2)
                        .endpoint(0x82, 2, 64).endpoint(0x03, 2, 64).done(),
                    1, {1, 1, 2, 3, 64, 64, 0, 0}},
        config_case{"NoOutEndpoint", configuration().interface(0, 8, 6, 0x50, 1).endpoint(0x81, 2, 512).done(), 0, {}},
        config_case{"FloppyTransport",
                    configuration().interface(0, 8, 4, 0, 2).endpoint(0x81, 2, 64).endpoint(0x02, 2, 64).done(), 0, {}},
        config_case{"AlternateSettingOnly",
                    configuration().raw({9, 4, 0, 1, 2, 8, 6, 0x50, 0}).endpoint(0x81, 2, 64).endpoint(0x02, 2, 64).done(),
                    0, {}},
        config_case{"ZeroPacketEndpointIsNoEndpoint",
                    configuration().interface(0, 8, 6, 0x50, 2).endpoint(0x81, 2, 0).endpoint(0x02, 2, 64).done(), 0, {}},
        config_case{"EndpointsPastTheTotalLength", fixture::configuration().interface(0, 8, 6, 0x50, 2).endpoint(0x81, 2, 64)
                                                       .endpoint(0x02, 2, 64).done(25), 0, {}},
        config_case{"DescriptorOfLengthZeroEndsTheWalk",
                    configuration().interface(0, 8, 6, 0x50, 2).endpoint(0x81, 2, 64).raw({0, 5}).endpoint(0x02, 2, 64).done(),
                    0, {}}),
    [](const testing::TestParamInfo<config_case> &info) { return std::string(info.param.name); });

// ---- status wrapper, sense data, capacity ----------------------------------------------

std::vector<uint8_t> csw(uint32_t signature, uint32_t tag, uint32_t residue, uint8_t status) {
    // A status wrapper is 13 bytes: signature, tag and residue of four bytes each at offsets 0, 4
    // and 8, then the status byte at 12.
    std::vector<uint8_t> b(13);
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first: a tag of 7 is stored as 7, 0, 0, 0.
        b[i] = static_cast<uint8_t>(signature >> (8 * i));
        b[4 + i] = static_cast<uint8_t>(tag >> (8 * i));
        b[8 + i] = static_cast<uint8_t>(residue >> (8 * i));
    }
    b[12] = status;
    return b;
}

// The check judges the wrapper, not the command: statuses 1 (failed) and 2 (phase error) are
// well-formed answers and must be accepted, so that the caller can act on them.
TEST(StorageAnswers, StatusWrapperIsCheckedWhole) {
    struct row {
        const char *name;
        std::vector<uint8_t> bytes;
        int valid;
    };
    // Every row is checked against tag 7 and a data length of 512. A residue of 512 means that
    // nothing was moved and is still possible; 513 would leave over more than was asked for.
    const row rows[] = {
        {"passed", csw(pkr_usb_csw_signature, 7, 0, 0), 1},
        {"failed with residue", csw(pkr_usb_csw_signature, 7, 512, 1), 1},
        {"phase error", csw(pkr_usb_csw_signature, 7, 0, 2), 1},
        {"wrong signature", csw(pkr_usb_cbw_signature, 7, 0, 0), 0},
        {"another tag", csw(pkr_usb_csw_signature, 8, 0, 0), 0},
        {"status 3", csw(pkr_usb_csw_signature, 7, 0, 3), 0},
        {"residue above the data length", csw(pkr_usb_csw_signature, 7, 513, 0), 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        pkr_usb_csw out{};
        EXPECT_EQ(pkr_usb_check_csw(r.bytes.data(), 13, 7, 512, &out), r.valid);
        if (r.valid) {
            // Only an accepted wrapper has its status compared; what out holds after a refusal is
            // left open.
            EXPECT_EQ(out.status, r.bytes[12]);
        }
    }
    // Right in every field, so only the length of 12 passed below can be the reason for the
    // refusal.
    const std::vector<uint8_t> good = csw(pkr_usb_csw_signature, 7, 0, 0);
    pkr_usb_csw out{};
    EXPECT_EQ(pkr_usb_check_csw(good.data(), 12, 7, 512, &out), 0);  // a short packet
}

// Response codes 0x70 and 0x71 (fixed format) keep the key in the low four bits of byte 2, and
// 0x72 (descriptor format) in those of byte 1. No key is -1 and not 0, since 0 is itself a sense
// key.
TEST(StorageAnswers, SenseKeyFromFixedAndDescriptorFormats) {
    struct row {
        std::vector<uint8_t> bytes;
        int key;
    };
    // In the second row 0xF0 without its top bit is 0x70, and 0x27 without its flags is 7. In the
    // 0x72 row byte 2 is 0x3A, an additional sense code: a reader of the wrong byte would give 0xA
    // instead of 2.
    const row rows[] = {
        {{0x70, 0, 0x06, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x29, 0}, 6},
        {{0xF0, 0, 0x27, 0}, 7},  // valid bit set, ILI flag beside the key
        {{0x71, 0, 0x03}, 3},     // deferred error
        {{0x72, 0x02, 0x3A, 0}, 2},
        {{0x70, 0}, -1},  // too short to hold the key
        {{0x00, 0, 0x05}, -1},
        {{}, -1},
    };
    for (const row &r : rows) {
        // The empty row passes length 0, and data() of an empty vector may be null, so the length
        // has to be looked at before any byte.
        EXPECT_EQ(pkr_scsi_sense_key(r.bytes.data(), static_cast<uint32_t>(r.bytes.size())), r.key);
    }
}

// The answer is two numbers of four bytes, highest byte first: the last sector's address and the
// sector size. 0x3FFF as the last address makes 0x4000 sectors.
TEST(StorageAnswers, CapacityIsTheLastSectorPlusOne) {
    uint32_t sectors = 0, bytes = 0;
    const uint8_t small[8] = {0, 0, 0x3F, 0xFF, 0, 0, 2, 0};
    ASSERT_EQ(pkr_scsi_capacity(small, 8, &sectors, &bytes), 1);
    EXPECT_EQ(sectors, 0x4000u);
    EXPECT_EQ(bytes, 512u);
    const uint8_t huge[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x10, 0};
    ASSERT_EQ(pkr_scsi_capacity(huge, 8, &sectors, &bytes), 1);
    // Adding one to 0xFFFFFFFF would wrap to 0 and make the largest stick look empty, so the count
    // stays at the highest 32-bit value.
    EXPECT_EQ(sectors, 0xFFFFFFFFu);  // as far as READ(10) reaches
    EXPECT_EQ(bytes, 4096u);
    EXPECT_EQ(pkr_scsi_capacity(small, 7, &sectors, &bytes), 0);
}

// ---- the driver with a fake stick --------------------------------------------------

std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    size_t start = 0;
    // Each turn takes the text up to the next newline and goes on behind it. Text after the last
    // newline is not returned, so an unfinished line does not count as logged.
    for (size_t i; (i = fake::serial.find('\n', start)) != std::string::npos; start = i + 1) {
        std::string line = fake::serial.substr(start, i - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The log after the controller's line.
std::vector<std::string> lines_after_start() {
    std::vector<std::string> all = log_lines();
    // Only this exact line is dropped. If the controller failed to start, its other line stays and
    // the comparison in the test shows it; after start() has cleared the log there is nothing to
    // drop.
    if (!all.empty() && all[0] == "[boot32] usb-xhci-ready") all.erase(all.begin());
    return all;
}

// Speeds are the controller's numbers: 1 full, 2 low, 3 high, 4 SuperSpeed.
fake::usb_device_model keyboard() { return {1, fixture::device_descriptor(), fixture::keyboard_configuration(), true}; }

// A hub with two ports and the child on the first, so behind root port 1 the child's path is {1,
// 1}. Speed 4 gives a USB 3 hub; the callers here use 3 otherwise.
fake::usb_device_model hub(uint32_t speed, const fake::usb_device_model &child) {
    const bool super = speed == 4;
    // A device descriptor of class 9, hub. Protocol 1 on a high-speed hub means one transaction
    // translator for all its ports. A USB 3 device gives its endpoint 0 packet size as a power of
    // two, so 9 stands for 512, where the others give 64 directly.
    std::vector<uint8_t> device{18, 1, 0x00, static_cast<uint8_t>(super ? 3 : 2), 9, 0, static_cast<uint8_t>(speed == 3 ? 1 : 0),
                                static_cast<uint8_t>(super ? 9 : 64), 0x09, 0x04, 0x01, 0x00, 0, 1, 0, 0, 0, 1};
    // The interrupt endpoint on which a hub reports changed ports, one bit for each port and one
    // for the hub itself; two ports fit into the single byte of a USB 2 hub.
    const auto config = fixture::configuration().interface(0, 9, 0, 0).endpoint(0x81, 3, super ? 2 : 1, super ? 8 : 12);
    fake::usb_device_model m{speed, device, config.done(), true};
    m.hub_ports = 2;
    m.downstream = {child};
    return m;
}

std::vector<uint8_t> sectors_of(const usb_storage_model &m, uint32_t lba, uint32_t count) {
    // The sectors from lba up to but not including lba + count. The size is fixed at 512, so this
    // holds only for sticks made with that sector size, and the range must lie inside the disk.
    return {m.disk.begin() + lba * 512, m.disk.begin() + (lba + count) * 512};
}

// Counts commands as the stick received them, so a command the driver repeats after a fault counts
// again.
uint32_t count_of(const std::vector<uint8_t> &ops, uint8_t op) {
    uint32_t n = 0;
    for (uint8_t o : ops) n += o == op;
    return n;
}

class Storage : public testing::Test {
protected:
    // The fakes are globals that outlast a test. The controller is attached last, because clearing
    // the configuration space and the register windows afterwards would take it away again. Tests
    // that need more ports attach another in its place.
    void SetUp() override {
        fake::pci_config.clear();
        fake::mmio_windows.clear();
        fake::serial.clear();
        fake::xhci_attach({});
    }
    // A stick of sectors on root port 1 at speed, started; the log cleared.
    std::shared_ptr<usb_storage_model> start(uint32_t sectors = 2048, uint32_t speed = 4) {
        // The test keeps a pointer to the same model that is plugged in, so it can plant faults
        // after set-up and look at the disk and the command log while the driver works.
        auto stick = fake::usb_stick(sectors);
        fake::xhci_plug(1, fake::usb_stick_device(speed, stick));
        // The return value counts input sources such as keyboards. A stick is none, so 0 is the
        // right answer even when its set-up worked.
        EXPECT_EQ(i386_xhci_start(), 0u);
        EXPECT_TRUE(i386_usb_storage_ready());
        // From here on the log holds only what the test itself causes.
        fake::serial.clear();
        return stick;
    }
};

struct speed_case {
    const char *name;
    uint32_t speed;
    bool behind_hub;
    // What both bulk endpoints must be configured with. Burst 3 means up to four packets in a row,
    // which only SuperSpeed has.
    uint32_t packet, burst;
};

class StorageSpeeds : public Storage, public testing::WithParamInterface<speed_case> {};

TEST_P(StorageSpeeds, StickIsSetUpAndReadAndWritten) {
    const speed_case &c = GetParam();
    auto stick = fake::usb_stick(4096);
    const fake::usb_device_model device = fake::usb_stick_device(c.speed, stick);
    // The hub has to match the stick: a SuperSpeed stick sits behind a USB 3 hub, a high-speed one
    // behind a high-speed hub.
    fake::xhci_plug(1, c.behind_hub ? hub(c.speed == 4 ? 4 : 3, device) : device);
    EXPECT_EQ(i386_xhci_start(), 0u);  // no input source
    std::vector<std::string> log{"[boot32] usb-storage-ready sectors=4096"};
    if (c.behind_hub) log.insert(log.begin(), "[boot32] usb-hub-ready");
    EXPECT_EQ(lines_after_start(), log);
    ASSERT_TRUE(i386_usb_storage_ready());
    EXPECT_EQ(i386_usb_storage_sectors(), 4096u);
    EXPECT_FALSE(i386_usb_storage_read_only());
    // Bulk IN endpoint 1 is DCI 3, bulk OUT endpoint 2 is DCI 4.
    using shape = usb_storage_model::endpoint_shape;
    // The index is twice the endpoint number, plus one for IN: 2 * 1 + 1 = 3 and 2 * 2 = 4. The
    // first value of each shape is the endpoint type, 6 for bulk IN and 2 for bulk OUT.
    EXPECT_EQ(stick->endpoints, (std::map<uint32_t, shape>{{3, {6, c.packet, c.burst}}, {4, {2, c.packet, c.burst}}}));
    // The set-up conversation in order: INQUIRY, TEST UNIT READY, READ CAPACITY(10), MODE
    // SENSE(6). A command added to the set-up or moved within it has to be changed here too.
    EXPECT_EQ(stick->operations, (std::vector<uint8_t>{0x12, 0x00, 0x25, 0x1A}));

    std::vector<uint8_t> one(512);
    // The last sector of 4096, so a bound that is one too low fails here.
    ASSERT_EQ(i386_usb_storage_read(4095, 1, one.data()), 0);
    EXPECT_EQ(one, sectors_of(*stick, 4095, 1));
    std::vector<uint8_t> mine(512, 0xA5);
    ASSERT_EQ(i386_usb_storage_write(17, 1, mine.data()), 0);
    EXPECT_EQ(sectors_of(*stick, 17, 1), mine);
    EXPECT_EQ(i386_usb_storage_sync(), 0);
    // SYNCHRONIZE CACHE(10) must really reach the stick; a sync that only returned 0 would pass
    // the line before.
    EXPECT_EQ(stick->operations.back(), 0x35);
    // Nothing went wrong, so no recovery may have run. Without these two checks a driver that
    // succeeds only after a reset would pass.
    EXPECT_EQ(stick->resets, 0u);
    EXPECT_TRUE(stick->halts_cleared.empty());
}

INSTANTIATE_TEST_SUITE_P(Usb, StorageSpeeds,
                         testing::Values(speed_case{"SuperSpeed", 4, false, 1024, 3},
                                         speed_case{"HighSpeed", 3, false, 512, 0},
                                         speed_case{"FullSpeed", 1, false, 64, 0},
                                         speed_case{"SuperSpeedBehindAHub", 4, true, 1024, 3},
                                         speed_case{"HighSpeedBehindAHub", 3, true, 512, 0}),
                         [](const testing::TestParamInfo<speed_case> &info) { return std::string(info.param.name); });

TEST_F(Storage, ManySectorsGoInChunksSplitAt64KiBBoundaries) {
    auto stick = start(2048);
    // 600 sectors: chunks of 256, 256 and 88, each spanning 64 KiB
    // boundaries of the driver's buffer; twice over so the rings wrap.
    for (uint32_t round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Rounds start at sectors 100, 400 and 700 and end at 1300 at most, inside the 2048. Their
        // ranges overlap, so the later rounds also read back what an earlier one wrote.
        const uint32_t lba = 100 + round * 300;
        std::vector<uint8_t> got(600 * 512);
        ASSERT_EQ(i386_usb_storage_read(lba, 600, got.data()), 0);
        EXPECT_EQ(got, sectors_of(*stick, lba, 600));
        std::vector<uint8_t> mine(600 * 512);
        // 512 * 13 is a multiple of 256, so i * 13 alone would make all sectors alike. The i / 512
        // term makes neighbouring sectors differ, so swapped ones are noticed, and round keeps a
        // rewrite from matching old data.
        for (size_t i = 0; i < mine.size(); ++i) mine[i] = static_cast<uint8_t>(i / 512 + i * 13 + round);
        ASSERT_EQ(i386_usb_storage_write(lba, 600, mine.data()), 0);
        EXPECT_EQ(sectors_of(*stick, lba, 600), mine);
    }
    // Three rounds of three chunks each: nine READ(10) commands, and below nine WRITE(10).
    EXPECT_EQ(count_of(stick->operations, 0x28), 9u);
    EXPECT_EQ(count_of(stick->operations, 0x2A), 9u);
    // One TRB's buffer must not cross a 64 KiB boundary. Where a link TRB falls between the TRBs
    // of one transfer it must carry the chain bit, or the transfer would end there.
    EXPECT_EQ(stick->crossings, 0u);
    EXPECT_EQ(stick->unchained_links, 0u);
    // Shows that transfers really were split; if none had been, the two zero counts above would
    // prove nothing.
    EXPECT_GE(stick->most_trbs, 2u);
    EXPECT_EQ(fake::xhci.events_lost, 0u);
}

TEST_F(Storage, RequestsOutsideTheStickFailWithoutACommand) {
    auto stick = start(2048);
    // Set-up has already sent commands, so the log is compared with its length now and not with
    // zero.
    const size_t before = stick->operations.size();
    std::vector<uint8_t> buffer(2 * 512);
    EXPECT_EQ(i386_usb_storage_read(2047, 2, buffer.data()), -1);
    EXPECT_EQ(i386_usb_storage_write(2048, 1, buffer.data()), -1);
    // In 32 bits 0xFFFFFFFF + 2 is 1, which a plain test of lba + count against 2048 would let
    // through.
    EXPECT_EQ(i386_usb_storage_read(0xFFFFFFFFu, 2, buffer.data()), -1);  // lba + count wraps
    EXPECT_EQ(i386_usb_storage_read(0, 1, nullptr), -1);
    // Zero sectors is a success with nothing to do, not a refusal, and sends no command either.
    EXPECT_EQ(i386_usb_storage_read(5, 0, buffer.data()), 0);
    EXPECT_EQ(stick->operations.size(), before);
    EXPECT_EQ(i386_usb_storage_read(2046, 2, buffer.data()), 0);  // the last two
}

// ---- faults of a stick in use ------------------------------------------------------------

enum class act { read, write, sync };

struct fault_case {
    const char *name;
    // Runs after set-up has finished, so the fault meets the action and not the commands of the
    // start.
    std::function<void(usb_storage_model &)> plant;
    act action;
    int result;
    std::vector<std::string> log;
    // How many bulk-only resets the stick must have seen. A plain stall is cured by clearing the
    // halt and must not cause one.
    uint32_t resets;
    // The endpoint addresses whose halt was cleared, in order: 0x81 is the bulk IN endpoint, 0x02
    // the bulk OUT.
    std::vector<uint16_t> halts_cleared;
    // The state the driver is left in. Read-only and ready go together: a stick that refuses
    // writes still serves reads.
    bool read_only, ready;
};

class StorageFaults : public Storage, public testing::WithParamInterface<fault_case> {};

TEST_P(StorageFaults, EachEndsAsTheTransportSays) {
    const fault_case &c = GetParam();
    auto stick = start(64);
    c.plant(*stick);
    std::vector<uint8_t> buffer(3 * 512, 0x3C);
    // A copy taken before the action, to show below that a write reported as failed changed
    // nothing on the disk.
    const std::vector<uint8_t> before = stick->disk;
    int r = 0;
    if (c.action == act::read) r = i386_usb_storage_read(10, 3, buffer.data());
    if (c.action == act::write) r = i386_usb_storage_write(10, 3, buffer.data());
    if (c.action == act::sync) r = i386_usb_storage_sync();
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(lines_after_start(), c.log);
    EXPECT_EQ(stick->resets, c.resets);
    EXPECT_EQ(stick->halts_cleared, c.halts_cleared);
    EXPECT_EQ(i386_usb_storage_read_only(), c.read_only);
    EXPECT_EQ(i386_usb_storage_ready(), c.ready);
    // A result of 0 after a recovery is not enough: the repeated command must also have moved the
    // right data.
    if (c.action == act::read && r == 0) {
        EXPECT_EQ(buffer, sectors_of(*stick, 10, 3));
    }
    if (c.action == act::write && r == 0) {
        EXPECT_EQ(sectors_of(*stick, 10, 3), buffer);
    }
    if (c.action == act::write && r != 0) {
        EXPECT_EQ(stick->disk, before);
    }
}

// The reset recovery clears both endpoints after the reset, IN first and then OUT.
const std::vector<uint16_t> both{0x81, 0x02};

// The cleared halts also count the tries. Two unit attentions give two stalled IN stages and then
// success; with 100 of them the driver stops after four tries. Bad status for good costs three
// reset recoveries, hence three pairs of clears, and then the stick is given up. A stick that does
// not know the sync command makes sync return 0, as it has no cache to write out.
INSTANTIATE_TEST_SUITE_P(
    Usb, StorageFaults,
    testing::Values(
        fault_case{"StalledDataStageIsClearedAndTheCommandRetried", [](usb_storage_model &m) { m.stalled_data = 1; },
                   act::read, 0, {}, 0, {0x81}, false, true},
        fault_case{"StalledWriteDataStage", [](usb_storage_model &m) { m.stalled_data = 1; }, act::write, 0, {}, 0,
                   {0x02}, false, true},
        fault_case{"StalledStatusIsClearedAndReadAgain", [](usb_storage_model &m) { m.stalled_status = 1; }, act::read,
                   0, {}, 0, {0x81}, false, true},
        fault_case{"PhaseErrorCallsForTheResetRecovery", [](usb_storage_model &m) { m.phase_errors = 1; }, act::read,
                   0, {}, 1, both, false, true},
        fault_case{"BadSignatureCallsForTheResetRecovery", [](usb_storage_model &m) { m.bad_signatures = 1; },
                   act::write, 0, {}, 1, both, false, true},
        fault_case{"AnotherTagCallsForTheResetRecovery", [](usb_storage_model &m) { m.wrong_tags = 1; }, act::sync, 0,
                   {}, 1, both, false, true},
        // A failed read has no data to send: its IN stage stalls each time.
        fault_case{"UnitAttentionIsRetried", [](usb_storage_model &m) { m.unit_attentions = 2; }, act::read, 0, {}, 0,
                   {0x81, 0x81}, false, true},
        fault_case{"UnitAttentionThatNeverEndsFails", [](usb_storage_model &m) { m.unit_attentions = 100; }, act::read,
                   -1, {}, 0, {0x81, 0x81, 0x81, 0x81}, false, true},
        fault_case{"DataProtectMakesItReadOnly", [](usb_storage_model &m) { m.data_protect = true; }, act::write, -1,
                   {"[boot32] usb-storage-read-only"}, 0, {}, true, true},
        fault_case{"MediumErrorOnAWriteMakesItReadOnly", [](usb_storage_model &m) { m.medium_error = true; },
                   act::write, -1, {"[boot32] usb-storage-medium-error", "[boot32] usb-storage-read-only"}, 0, {},
                   true, true},
        fault_case{"MediumErrorOnAReadFailsThatRead", [](usb_storage_model &m) { m.medium_error = true; }, act::read,
                   -1, {"[boot32] usb-storage-medium-error"}, 0, {0x81}, false, true},
        fault_case{"StickThatKeepsSendingBadStatusIsGivenUp", [](usb_storage_model &m) { m.bad_signatures = 100; },
                   act::read, -1, {"[boot32] usb-storage-failed"}, 3, {0x81, 0x02, 0x81, 0x02, 0x81, 0x02}, false,
                   false},
        fault_case{"SyncUnknownToAStickWithoutCache", [](usb_storage_model &m) { m.knows_sync = false; }, act::sync, 0,
                   {}, 0, {}, false, true}),
    [](const testing::TestParamInfo<fault_case> &info) { return std::string(info.param.name); });

TEST_F(Storage, StalledEndpointIsResetOnTheControllerBeforeItsHaltIsCleared) {
    auto stick = start(64);
    stick->stalled_data = 1;
    std::vector<uint8_t> buffer(512, 0x11);
    ASSERT_EQ(i386_usb_storage_write(3, 1, buffer.data()), 0);
    // Command type 14 is Reset Endpoint and 16 is Set TR Dequeue Pointer, both for index 4, the
    // bulk OUT endpoint. The second moves the controller past the stalled transfer, which it would
    // otherwise take up again.
    EXPECT_EQ(fake::xhci.endpoint_commands, (std::vector<std::pair<uint32_t, uint32_t>>{{14, 4}, {16, 4}}));
    EXPECT_EQ(stick->halts_cleared, std::vector<uint16_t>{0x02});
    // The next command goes through the same rings.
    ASSERT_EQ(i386_usb_storage_read(3, 1, buffer.data()), 0);
    EXPECT_EQ(buffer, std::vector<uint8_t>(512, 0x11));
}

TEST_F(Storage, StatusNeverSentIsGivenUpAndTheRingMovedOn) {
    auto stick = start(64);
    // The stick withholds one status, so no event ever comes for that transfer and the driver has
    // to end the wait itself.
    stick->silent_status = 1;
    std::vector<uint8_t> buffer(2 * 512);
    ASSERT_EQ(i386_usb_storage_read(3, 2, buffer.data()), 0);
    EXPECT_EQ(buffer, sectors_of(*stick, 3, 2));
    // The waiting IN endpoint is stopped and its dequeue pointer moved past
    // the transfer given up; then the reset recovery, whose cleared halts
    // have both endpoints stopped and configured afresh (their toggles
    // start again with the device's: the fake fails a transfer otherwise).
    EXPECT_EQ(fake::xhci.endpoint_commands,
              (std::vector<std::pair<uint32_t, uint32_t>>{{15, 3}, {16, 3}, {15, 3}, {15, 4}}));
    uint32_t configured = 0;
    // Type 12 is Configure Endpoint. One at set-up and one for each of the two bulk endpoints in
    // the recovery make three.
    for (uint32_t command : fake::xhci.commands) configured += command == 12;
    EXPECT_EQ(configured, 3u);  // at set-up, then once per endpoint
    EXPECT_EQ(stick->resets, 1u);
    // The read was sent once, lost its status, and was sent again as a whole.
    EXPECT_EQ(count_of(stick->operations, 0x28), 2u);
    EXPECT_TRUE(i386_usb_storage_ready());
}

TEST_F(Storage, ReadOnlyStickIsNotAskedToWriteAgain) {
    auto stick = start(64);
    stick->data_protect = true;
    std::vector<uint8_t> buffer(512);
    ASSERT_EQ(i386_usb_storage_write(1, 1, buffer.data()), -1);
    // The first write had to reach the stick for the driver to learn of the protection. From here
    // the count must stand still, since the driver refuses by itself.
    const size_t commands = stick->operations.size();
    EXPECT_EQ(i386_usb_storage_write(2, 1, buffer.data()), -1);
    EXPECT_EQ(stick->operations.size(), commands);
    EXPECT_EQ(i386_usb_storage_read(2, 1, buffer.data()), 0);  // reads still work
    // One line for two refused writes: it is logged when the state changes, not at every refusal.
    EXPECT_EQ(lines_after_start(), std::vector<std::string>{"[boot32] usb-storage-read-only"});
}

TEST_F(Storage, FailedStickRefusesEverythingAfterwards) {
    auto stick = start(64);
    stick->bad_signatures = 100;
    std::vector<uint8_t> buffer(512);
    ASSERT_EQ(i386_usb_storage_read(1, 1, buffer.data()), -1);
    // The stick would answer properly again, so the refusals below can come only from what the
    // driver remembers.
    stick->bad_signatures = 0;
    const size_t commands = stick->operations.size();
    EXPECT_EQ(i386_usb_storage_read(1, 1, buffer.data()), -1);
    EXPECT_EQ(i386_usb_storage_sync(), -1);
    EXPECT_EQ(i386_usb_storage_sectors(), 0u);
    EXPECT_EQ(stick->operations.size(), commands);
}

// ---- at start ----------------------------------------------------------------------------

struct start_case {
    const char *name;
    // Runs before the stick is plugged in, so the fault meets the set-up itself. It may be empty,
    // and calling an empty std::function would throw, hence the check in the test.
    std::function<void(usb_storage_model &)> plant;
    uint32_t sector_bytes;
    std::vector<std::string> log;
    bool ready, read_only;
};

class StorageStart : public Storage, public testing::WithParamInterface<start_case> {};

TEST_P(StorageStart, StickIsKeptOrRefusedWithItsLine) {
    const start_case &c = GetParam();
    auto stick = fake::usb_stick(1000, c.sector_bytes);
    if (c.plant) c.plant(*stick);
    fake::xhci_plug(1, fake::usb_stick_device(4, stick));
    EXPECT_EQ(i386_xhci_start(), 0u);
    EXPECT_EQ(lines_after_start(), c.log);
    EXPECT_EQ(i386_usb_storage_ready(), c.ready);
    EXPECT_EQ(i386_usb_storage_read_only(), c.read_only);
    uint32_t disabled = 0;
    // Command type 10 is Disable Slot: a refused stick must give its slot back, and one that is
    // kept must not lose it.
    for (uint32_t command : fake::xhci.commands) disabled += command == 10;
    EXPECT_EQ(disabled, c.ready ? 0u : 1u);  // a device not kept is let go
    std::vector<uint8_t> buffer(512);
    EXPECT_EQ(i386_usb_storage_read(0, 1, buffer.data()), c.ready ? 0 : -1);
    if (c.ready && !c.read_only) {
        EXPECT_EQ(i386_usb_storage_write(0, 1, buffer.data()), 0);
    }
    if (c.read_only) {
        // No WRITE(10) at all: the write protection is learnt from the mode sense answer and not
        // by trying a write.
        EXPECT_EQ(count_of(stick->operations, 0x2A), 0u);
    }
}

// Only sectors of 512 bytes are taken. A stick that does not know MODE SENSE counts as writable.
// Single faults during the set-up are recovered from without a line in the log; only a stick whose
// status stays bad is given up and its slot disabled.
INSTANTIATE_TEST_SUITE_P(
    Usb, StorageStart,
    testing::Values(
        start_case{"PowerOnUnitAttention", [](usb_storage_model &m) { m.unit_attentions = 1; }, 512,
                   {"[boot32] usb-storage-ready sectors=1000"}, true, false},
        start_case{"SectorsOf4096BytesAreRefused", nullptr, 4096,
                   {"[boot32] usb-storage-sector-size-refused bytes=4096"}, false, false},
        start_case{"SectorsOf2048BytesAreRefused", nullptr, 2048,
                   {"[boot32] usb-storage-sector-size-refused bytes=2048"}, false, false},
        start_case{"WriteProtectSwitch", [](usb_storage_model &m) { m.write_protect_bit = true; }, 512,
                   {"[boot32] usb-storage-ready sectors=1000", "[boot32] usb-storage-read-only"}, true, true},
        start_case{"NoModeSenseIsTakenAsWritable", [](usb_storage_model &m) { m.knows_mode_sense = false; }, 512,
                   {"[boot32] usb-storage-ready sectors=1000"}, true, false},
        start_case{"PhaseErrorAtInquiryIsRecovered", [](usb_storage_model &m) { m.phase_errors = 1; }, 512,
                   {"[boot32] usb-storage-ready sectors=1000"}, true, false},
        start_case{"StickThatNeverAnswersWellIsLeftAlone", [](usb_storage_model &m) { m.bad_signatures = 1000; }, 512,
                   {"[boot32] usb-storage-failed"}, false, false}),
    [](const testing::TestParamInfo<start_case> &info) { return std::string(info.param.name); });

TEST_F(Storage, SecondStickIsLeftAloneWithALine) {
    // Takes the place of the controller attached in SetUp, to have exactly two ports.
    fake::xhci_attach({.ports = 2});
    auto first = fake::usb_stick(100), second = fake::usb_stick(200);
    fake::xhci_plug(1, fake::usb_stick_device(4, first));
    fake::xhci_plug(2, fake::usb_stick_device(3, second));
    EXPECT_EQ(i386_xhci_start(), 0u);
    EXPECT_EQ(lines_after_start(),
              (std::vector<std::string>{"[boot32] usb-storage-ready sectors=100", "[boot32] usb-storage-over-limit"}));
    // The second stick is turned away before any SCSI command is sent to it, and the first keeps
    // its size and its data.
    EXPECT_TRUE(second->operations.empty());
    EXPECT_EQ(i386_usb_storage_sectors(), 100u);
    std::vector<uint8_t> buffer(512);
    EXPECT_EQ(i386_usb_storage_read(99, 1, buffer.data()), 0);
    EXPECT_EQ(buffer, sectors_of(*first, 99, 1));
}

// ---- beside a keyboard, and pulled out ------------------------------------------------

TEST_F(Storage, KeyReportArrivingDuringACommandIsKept) {
    fake::xhci_attach({.ports = 2});
    auto stick = fake::usb_stick(512);
    fake::xhci_plug(1, fake::usb_stick_device(4, stick));
    fake::xhci_plug(2, keyboard());
    // The one input source is the keyboard; the stick beside it is not counted.
    ASSERT_EQ(i386_xhci_start(), 1u);
    int sent = 0;
    stick->on_command = [&](uint8_t op) {
        const uint8_t key = op == 0x28 ? 0x04 : 0x05;  // a during the read, b during the write
        // The hook runs as the stick takes a command, in the middle of the driver's wait. The
        // report is accepted, and counted, only if the keyboard has a transfer waiting.
        if (op == 0x28 || op == 0x2A) sent += fake::xhci_report(2, 1, {0, 0, key, 0, 0, 0, 0, 0});
    };
    std::vector<uint8_t> buffer(300 * 512);
    ASSERT_EQ(i386_usb_storage_read(0, 300, buffer.data()), 0);
    EXPECT_EQ(buffer, sectors_of(*stick, 0, 300));
    // 300 sectors go as 256 + 44, so the hook runs twice. The second report finds no transfer,
    // because the next one is queued only once the first report has been polled.
    ASSERT_EQ(sent, 1);  // the keyboard's one transfer was pending for the first chunk only
    i386_usb_report r{};
    ASSERT_EQ(i386_xhci_poll(&r), 1);
    EXPECT_EQ(r.kind, i386_usb_kind::keyboard);
    EXPECT_EQ(r.bytes[2], 0x04);
    ASSERT_EQ(i386_usb_storage_write(0, 1, buffer.data()), 0);
    // The poll before the write queued the keyboard's transfer again, so this second key could
    // arrive during the write.
    ASSERT_EQ(i386_xhci_poll(&r), 1);
    EXPECT_EQ(r.bytes[2], 0x05);
    EXPECT_EQ(i386_xhci_poll(&r), 0);
    EXPECT_EQ(fake::xhci.events_lost, 0u);
}

TEST_F(Storage, StickPulledOutIsGoneAndLaterIoFails) {
    auto stick = start(64);
    fake::xhci_unplug(1);
    i386_usb_report r{};
    // The poll is where a removal is handled. It returns 0 because a stick, unlike a keyboard, has
    // no removal report to give.
    EXPECT_EQ(i386_xhci_poll(&r), 0);  // no input source went away
    EXPECT_EQ(lines_after_start(),
              (std::vector<std::string>{"[boot32] usb-storage-gone", "[boot32] usb-device-removed"}));
    EXPECT_FALSE(i386_usb_storage_ready());
    const size_t commands = stick->operations.size();
    std::vector<uint8_t> buffer(512);
    EXPECT_EQ(i386_usb_storage_read(0, 1, buffer.data()), -1);
    EXPECT_EQ(i386_usb_storage_write(0, 1, buffer.data()), -1);
    EXPECT_EQ(i386_usb_storage_sync(), -1);
    EXPECT_EQ(stick->operations.size(), commands);

    // Plugged in again, it is set up anew.
    auto again = fake::usb_stick(80);
    fake::xhci_plug(1, fake::usb_stick_device(4, again));
    EXPECT_EQ(i386_xhci_poll(&r), 0);
    EXPECT_TRUE(i386_usb_storage_ready());
    EXPECT_EQ(i386_usb_storage_sectors(), 80u);
}

TEST_F(Storage, StickPulledOutDuringACommandFailsItAtOnce) {
    auto stick = start(1024);
    // The 300 sectors need two commands, 256 and then 44, so the stick vanishes after the first
    // chunk has already been read. The whole read must still fail.
    stick->vanish_at = stick->commands + 2;  // the second chunk's command
    std::vector<uint8_t> buffer(300 * 512);
    EXPECT_EQ(i386_usb_storage_read(0, 300, buffer.data()), -1);
    // The driver stops offering the stick as soon as the transfer fails, before any poll has
    // handled the port's change.
    EXPECT_FALSE(i386_usb_storage_ready());
    EXPECT_TRUE(lines_after_start().empty());  // the removal is seen at the next poll
    i386_usb_report r{};
    EXPECT_EQ(i386_xhci_poll(&r), 0);
    EXPECT_EQ(lines_after_start(),
              (std::vector<std::string>{"[boot32] usb-storage-gone", "[boot32] usb-device-removed"}));
    EXPECT_EQ(i386_usb_storage_write(0, 1, buffer.data()), -1);
}

TEST_F(Storage, StickBehindAHubPulledOutIsGone) {
    auto stick = fake::usb_stick(64);
    fake::xhci_plug(1, hub(3, fake::usb_stick_device(3, stick)));
    EXPECT_EQ(i386_xhci_start(), 0u);
    ASSERT_TRUE(i386_usb_storage_ready());
    // The path is root port 1, then port 1 of the hub. The root port itself does not change, so
    // the removal can be learnt only through the hub.
    fake::xhci_unplug_at({1, 1});
    i386_usb_report r{};
    EXPECT_EQ(i386_xhci_poll(&r), 0);
    EXPECT_FALSE(i386_usb_storage_ready());
    std::vector<uint8_t> buffer(512);
    EXPECT_EQ(i386_usb_storage_read(0, 1, buffer.data()), -1);
}

// Without a stick the storage calls must fail cleanly and not touch a device: size 0, and -1 for a
// read and even for a sync that would have nothing to write out.
TEST_F(Storage, NoStickNoStorage) {
    fake::xhci_plug(1, keyboard());
    EXPECT_EQ(i386_xhci_start(), 1u);
    EXPECT_FALSE(i386_usb_storage_ready());
    EXPECT_EQ(i386_usb_storage_sectors(), 0u);
    std::vector<uint8_t> buffer(512);
    EXPECT_EQ(i386_usb_storage_read(0, 1, buffer.data()), -1);
    EXPECT_EQ(i386_usb_storage_sync(), -1);
    EXPECT_EQ(lines_after_start(), std::vector<std::string>{"[boot32] usb-keyboard-ready"});
}

}  // namespace
