// The save volume as the desktop is handed it: a stick on the fake xHCI
// controller holding a volume mkfs.fat and mtools made, found and read, its
// documents written so that mtools reads them and fsck.fat finds nothing,
// and the stick pulled out, swapped or write-protected before a save.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_platform.h"
#include "fakes/fake_usb_storage.h"
#include "fakes/fake_xhci.h"
#include "gui/desktop_entry.h"
#include "kernel/dev/xhci.h"
#include "kernel/save_disk.h"
#include "support/fat_images.h"

using namespace fat_test;

namespace {

// The serial log without the carriage returns the console puts before each newline.
std::string log_text() {
    std::string out;
    for (char c : fake::serial) {
        if (c != '\r') out += c;
    }
    return out;
}

const std::vector<uint8_t> notes = bytes_of("bought milk\n");

// A stick with one MBR partition: an 8 MiB FAT12 volume with the given
// label and HOME/NOTES.TXT (when notes_bytes is not empty).
struct stick_image {
    temp_dir dir;
    disk_image image;
    stick_image(const std::string &label, const std::vector<uint8_t> &notes_bytes, const std::string &serial = "") {
        const std::string v = dir.file("fat.img");
        mkfs(v, 8192, 12, label, serial.empty() ? "" : "-i " + serial);
        if (!notes_bytes.empty()) put(v, "home/notes.txt", notes_bytes);
        image = in_mbr(dir, v);
    }
    std::string volume_of(const std::vector<uint8_t> &disk) { return volume_file(dir, disk, image.first, image.sectors); }
};

class SaveDisk : public testing::Test {
protected:
    void SetUp() override {
        fake::pci_config.clear();
        fake::mmio_windows.clear();
        fake::serial.clear();
        fake::xhci_attach({});
    }
    // The stick on root port 1, the controller started, the volume probed.
    std::shared_ptr<fake::usb_storage_model> start(const std::vector<uint8_t> &disk) {
        auto stick = fake::usb_stick(1);
        stick->disk = disk;
        fake::xhci_plug(1, fake::usb_stick_device(4, stick));
        i386_xhci_start();
        fake::serial.clear();
        save_disk_probe(&volume);
        return stick;
    }
    desktop_save_volume volume{};
};

TEST_F(SaveDisk, VolumeIsFoundItsNotesReadAndASaveReadByMtools) {
    stick_image s("PELKOR", notes);
    auto stick = start(s.image.bytes);
    EXPECT_EQ(log_text(), "[boot32] save-volume-found fat=12\n[boot32] save-volume-sectors=16384\n");
    ASSERT_EQ(volume.present, 1u);
    EXPECT_EQ(volume.files[desktop_document_readme].state, desktop_file_state::missing);
    const desktop_volume_file &n = volume.files[desktop_document_notes];
    ASSERT_EQ(n.state, desktop_file_state::loaded);
    EXPECT_EQ(std::vector<uint8_t>(n.bytes, n.bytes + n.length), notes);

    const std::vector<uint8_t> before = stick->disk;
    const std::vector<uint8_t> text = pattern(3000, 7);
    ASSERT_EQ(volume.write(desktop_document_notes, text.data(), static_cast<uint32_t>(text.size())),
              desktop_write_result::ok);
    ASSERT_EQ(volume.write(desktop_document_readme, notes.data(), static_cast<uint32_t>(notes.size())),
              desktop_write_result::ok);
    const std::string v = s.volume_of(stick->disk);
    EXPECT_EQ(mcopy_out(v, "home/notes.txt"), text);
    EXPECT_EQ(mcopy_out(v, "home/readme.txt"), notes);
    std::string out;
    EXPECT_EQ(fsck(v, &out), 0) << out;
    // Nothing outside the partition changed.
    const size_t first = s.image.first * 512ull, end = first + s.image.sectors * 512ull;
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + first, stick->disk.begin()));
    EXPECT_TRUE(std::equal(before.begin() + end, before.end(), stick->disk.begin() + end));
}

TEST_F(SaveDisk, NoStickNoVolumeNoLine) {
    i386_xhci_start();
    fake::serial.clear();
    save_disk_probe(&volume);
    EXPECT_EQ(volume.present, 0u);
    EXPECT_EQ(log_text(), "");
}

TEST_F(SaveDisk, StickWithoutTheLabelOrWithADamagedVolumeGivesNone) {
    struct row {
        const char *name;
        std::string label;
        uint32_t damage_offset;  // into the volume's boot sector; 0 for none
        const char *line;
    };
    const row rows[] = {
        {"another label", "OTHER", 0, "[boot32] save-volume-none\n"},
        {"bytes per sector broken", "PELKOR", 11, "[boot32] save-volume-corrupt\n"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        SetUp();
        stick_image s(r.label, notes);
        std::vector<uint8_t> disk = s.image.bytes;
        if (r.damage_offset) disk[s.image.first * 512ull + r.damage_offset] ^= 0x7F;
        auto stick = start(disk);
        EXPECT_EQ(volume.present, 0u);
        EXPECT_EQ(log_text(), r.line);
        EXPECT_EQ(stick->disk, disk);
    }
}

TEST_F(SaveDisk, TooLongFileIsReportedAndNotRead) {
    stick_image s("PELKOR", pattern(70000, 3));
    start(s.image.bytes);
    ASSERT_EQ(volume.present, 1u);
    EXPECT_EQ(volume.files[desktop_document_notes].state, desktop_file_state::too_long);
    EXPECT_EQ(volume.files[desktop_document_notes].bytes, nullptr);
}

TEST_F(SaveDisk, WriteProtectedStickRefusesTheSaveAndStaysUntouched) {
    stick_image s("PELKOR", notes);
    auto stick = fake::usb_stick(1);
    stick->disk = s.image.bytes;
    stick->data_protect = true;  // discovered only by a write
    fake::xhci_plug(1, fake::usb_stick_device(4, stick));
    i386_xhci_start();
    save_disk_probe(&volume);
    ASSERT_EQ(volume.present, 1u);
    EXPECT_EQ(volume.write(desktop_document_notes, notes.data(), 3), desktop_write_result::read_only);
    EXPECT_EQ(stick->disk, s.image.bytes);
    EXPECT_EQ(volume.write(desktop_document_notes, notes.data(), 3), desktop_write_result::read_only);
}

// Pulled out before a save; then another stick with a volume of the same
// layout (another serial number) put in: neither is written. The same stick
// put in again takes the save.
TEST_F(SaveDisk, SaveGoesOnlyToTheStickTheVolumeWasFoundOn) {
    stick_image s("PELKOR", notes, "1234ABCD");
    auto stick = start(s.image.bytes);
    ASSERT_EQ(volume.present, 1u);
    fake::xhci_unplug(1);
    i386_usb_report r{};
    i386_xhci_poll(&r);
    const std::vector<uint8_t> text = bytes_of("new text\n");
    EXPECT_EQ(volume.write(desktop_document_notes, text.data(), 9), desktop_write_result::removed);

    stick_image other("PELKOR", notes, "99998888");
    ASSERT_EQ(other.image.first, s.image.first);
    auto second = fake::usb_stick(1);
    second->disk = other.image.bytes;
    fake::xhci_plug(1, fake::usb_stick_device(4, second));
    i386_xhci_poll(&r);
    EXPECT_EQ(volume.write(desktop_document_notes, text.data(), 9), desktop_write_result::removed);
    EXPECT_EQ(second->disk, other.image.bytes);

    fake::xhci_unplug(1);
    i386_xhci_poll(&r);
    auto again = fake::usb_stick(1);
    again->disk = stick->disk;
    fake::xhci_plug(1, fake::usb_stick_device(4, again));
    i386_xhci_poll(&r);
    ASSERT_EQ(volume.write(desktop_document_notes, text.data(), 9), desktop_write_result::ok);
    EXPECT_EQ(mcopy_out(s.volume_of(again->disk), "home/notes.txt"), text);
}

}  // namespace
