// SMBIOS probe: adds up the memory devices of a structure table in one
// forward pass, and finds the table through an SMBIOS 2.x entry point in the
// BIOS area or named by the EFI configuration table.
#include "smbios.h"

#include "bytes.h"
#include "platform.h"

namespace {

constexpr uint32_t min_table_bytes = 6;  // one 4-byte header and its two NULs
constexpr uint32_t max_table_bytes = 0x100000;
constexpr uint32_t structure_budget = 4096;
constexpr uint32_t min_header_left = 4;  // type, length and handle of the next structure

constexpr uint8_t type_enclosure = 3;
constexpr uint8_t type_memory_device = 17;
constexpr uint8_t type_end_of_table = 127;

constexpr uint32_t enclosure_chassis = 5;
constexpr uint32_t device_size = 0x0C;
constexpr uint32_t device_extended_size = 0x1C;
constexpr uint32_t min_device_length = 21;           // reaches past the u16 size field
constexpr uint32_t min_extended_device_length = 32;  // reaches past the u32 extended size

constexpr uint16_t size_empty = 0;
constexpr uint16_t size_unknown = 0xFFFF;
constexpr uint16_t size_extended = 0x7FFF;
constexpr uint16_t size_in_kib = 0x8000;

constexpr uint32_t bios_area_first = 0xF0000;
constexpr uint32_t bios_area_last = 0xFFFE0;  // a 0x20-byte entry point here ends at 0xFFFFF
constexpr uint32_t entry_step = 16;
constexpr uint32_t min_table_address = 0x1000;
constexpr uint32_t low_memory_end = 0x100000;

constexpr uint32_t entry_length = 5;
constexpr uint32_t entry_intermediate = 0x10;
constexpr uint32_t intermediate_bytes = 15;  // 0x10 to 0x1E
constexpr uint32_t entry_table_length = 0x16;
constexpr uint32_t entry_table_address = 0x18;
constexpr uint8_t short_entry_bytes = 0x1F;
constexpr uint8_t long_entry_bytes = 0x20;  // the 2.1 entry point some firmware writes

constexpr uint64_t efi_system_signature = 0x5453595320494249ull;  // "IBI SYST"
// Firmware lists a few dozen tables; more than this is a corrupt count.
constexpr uint64_t max_efi_entries = 1024;
// EB9D2D31-2D88-11D3-9A16-0090273FC14D as it lies in memory.
constexpr uint8_t smbios2_guid[16] = {0x31, 0x2D, 0x9D, 0xEB, 0x88, 0x2D, 0xD3, 0x11,
                                      0x9A, 0x16, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D};

uint8_t checksum(const uint8_t *bytes, uint32_t count) {
    uint8_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    return sum;
}

// The rules for an SMBIOS 2.x entry point wherever it was found: anchor,
// length 0x1F or 0x20, both checksums, and a table at or above 0x1000. The
// entry must be readable for its length byte's count of bytes.
bool entry_names_table(const uint8_t *entry, uint32_t *table_address, uint32_t *table_length) {
    if (__builtin_memcmp(entry, "_SM_", 4) != 0) return false;
    const uint8_t length = entry[entry_length];
    if (length != short_entry_bytes && length != long_entry_bytes) return false;
    if (checksum(entry, length) != 0) return false;
    if (__builtin_memcmp(entry + entry_intermediate, "_DMI_", 5) != 0) return false;
    if (checksum(entry + entry_intermediate, intermediate_bytes) != 0) return false;
    *table_length = load_u16(entry + entry_table_length);
    *table_address = load_u32(entry + entry_table_address);
    return *table_address >= min_table_address && *table_length != 0;
}

// The EFI system table and configuration table in the firmware's own width.
struct efi_layout {
    uint32_t pointer_bytes;       // also the alignment both tables must have
    uint32_t system_table_bytes;  // up to and including the configuration table's address
    uint32_t count_at;            // NumberOfTableEntries
    uint32_t array_at;            // ConfigurationTable
    uint32_t entry_bytes;         // one GUID and one pointer
};
constexpr efi_layout efi64 = {8, 120, 104, 112, 24};
constexpr efi_layout efi32 = {4, 72, 64, 68, 20};

uint64_t efi_pointer(const uint8_t *p, int wide) { return wide ? load_u64(p) : load_u32(p); }

}  // namespace

int pkr_smbios_parse(const uint8_t *table, uint32_t length, pkr_smbios_info *info) {
    if (table == nullptr || info == nullptr) return 0;
    if (length < min_table_bytes || length > max_table_bytes) return 0;

    uint64_t total = 0;
    uint32_t devices = 0;
    uint32_t unsized = 0;
    uint8_t chassis = 0;
    uint32_t budget = structure_budget;
    uint32_t offset = 0;
    for (;;) {
        // At least min_header_left bytes remain here, so both header bytes exist.
        const uint8_t *s = table + offset;
        const uint8_t type = s[0];
        const uint32_t formatted = s[1];
        if (formatted <= 3 || formatted > length - offset) return 0;
        if (offset + formatted + 1 >= length) return 0;

        uint32_t p = offset + formatted;
        while (p + 1 < length && (table[p] != 0 || table[p + 1] != 0)) ++p;
        if (p + 1 >= length) return 0;

        if (type == type_enclosure && formatted > enclosure_chassis) {
            chassis = s[enclosure_chassis] & 0x7F;
        }
        if (type == type_memory_device) {
            if (formatted < min_device_length) return 0;
            const uint16_t size = load_u16(s + device_size);
            if (size != size_empty) {
                ++devices;
                uint64_t bytes = 0;
                if (size == size_unknown) {
                    ++unsized;
                } else if (size == size_extended) {
                    if (formatted < min_extended_device_length) return 0;
                    const int32_t mib = static_cast<int32_t>(load_u32(s + device_extended_size));
                    if (mib <= 0) {
                        ++unsized;
                    } else {
                        bytes = static_cast<uint64_t>(mib) << 20;
                    }
                } else if ((size & size_in_kib) != 0) {
                    bytes = static_cast<uint64_t>(size & 0x7FFF) << 10;
                } else {
                    bytes = static_cast<uint64_t>(size) << 20;
                }
                if (bytes > ~static_cast<uint64_t>(0) - total) return 0;
                total += bytes;
            }
        }

        const uint32_t next = p + 2;
        if (type == type_end_of_table || next == length) {
            info->total_bytes = total;
            info->device_count = devices;
            info->unsized_count = unsized;
            info->chassis_type = chassis;
            return 1;
        }
        if (--budget == 0) return 0;
        if (length - next < min_header_left) return 0;
        offset = next;
    }
}

int pkr_smbios_accept(const uint8_t *table, uint32_t length, uint64_t *installed_bytes) {
    pkr_smbios_info info = {};
    if (pkr_smbios_parse(table, length, &info) == 0) return 0;
    if (info.device_count == 0 || info.unsized_count != 0) return 0;
    *installed_bytes = info.total_bytes;
    return 1;
}

int pkr_smbios_search_bios_area(uint64_t *installed_bytes) {
    for (uint32_t at = bios_area_first; at <= bios_area_last; at += entry_step) {
        const uint8_t *entry = pc_low_memory(at);
        if (entry == nullptr) return 0;
        uint32_t table_address = 0, table_length = 0;
        if (!entry_names_table(entry, &table_address, &table_length)) continue;
        if (table_address > low_memory_end || table_address + table_length > low_memory_end) continue;
        const uint8_t *table = pc_low_memory(table_address);
        if (table != nullptr && pkr_smbios_accept(table, table_length, installed_bytes) != 0) return 1;
    }
    return 0;
}

int pkr_smbios_search_efi(uint64_t system_table, int wide, uint64_t *installed_bytes) {
    const efi_layout &layout = wide ? efi64 : efi32;
    if ((system_table & (layout.pointer_bytes - 1)) != 0) return 0;
    const uint8_t *st = pc_physical(system_table, layout.system_table_bytes);
    if (st == nullptr || load_u64(st) != efi_system_signature) return 0;
    const uint64_t count = efi_pointer(st + layout.count_at, wide);
    const uint64_t array = efi_pointer(st + layout.array_at, wide);
    if (count == 0 || count > max_efi_entries || (array & (layout.pointer_bytes - 1)) != 0) return 0;
    const uint32_t array_bytes = static_cast<uint32_t>(count) * layout.entry_bytes;
    const uint8_t *entries = pc_physical(array, array_bytes);
    if (entries == nullptr) return 0;

    for (uint32_t e = 0; e < array_bytes; e += layout.entry_bytes) {
        if (__builtin_memcmp(entries + e, smbios2_guid, sizeof smbios2_guid) != 0) continue;
        const uint64_t at = efi_pointer(entries + e + sizeof smbios2_guid, wide);
        const uint8_t *entry = pc_physical(at, short_entry_bytes);
        if (entry == nullptr) continue;
        if (entry[entry_length] == long_entry_bytes) entry = pc_physical(at, long_entry_bytes);
        uint32_t table_address = 0, table_length = 0;
        if (entry == nullptr || !entry_names_table(entry, &table_address, &table_length)) continue;
        const uint8_t *table = pc_physical(table_address, table_length);
        if (table != nullptr && pkr_smbios_accept(table, table_length, installed_bytes) != 0) return 1;
    }
    return 0;
}
