// The USB mass-storage class driver: bulk-only transport carrying the SCSI
// commands a USB stick understands. It sees the device only through the
// pipes the controller driver hands it (pkr_usb_storage_bus), never the
// controller's rings, and keeps one device: the first stick found. Every
// byte the device sends is checked before use, every command is bounded.
#pragma once

#include <stddef.h>
#include <stdint.h>

// ---- records fixed by the bulk-only transport ---------------------------------------------

// The command block wrapper, sent on the bulk-OUT endpoint before each command.
struct pkr_usb_cbw {
    uint32_t signature;  // pkr_usb_cbw_signature
    uint32_t tag;        // echoed by the status wrapper
    uint32_t data_length;
    uint8_t flags;  // bit 7: data from the device
    uint8_t lun;
    uint8_t cb_length;  // 1..16
    uint8_t cb[16];
} __attribute__((packed));
static_assert(sizeof(pkr_usb_cbw) == 31);
static_assert(offsetof(pkr_usb_cbw, tag) == 4);
static_assert(offsetof(pkr_usb_cbw, data_length) == 8);
static_assert(offsetof(pkr_usb_cbw, flags) == 12);
static_assert(offsetof(pkr_usb_cbw, lun) == 13);
static_assert(offsetof(pkr_usb_cbw, cb_length) == 14);
static_assert(offsetof(pkr_usb_cbw, cb) == 15);

// The command status wrapper, read from the bulk-IN endpoint after each command.
struct pkr_usb_csw {
    uint32_t signature;  // pkr_usb_csw_signature
    uint32_t tag;
    uint32_t residue;  // bytes of the data stage not moved
    uint8_t status;    // 0 passed, 1 failed, 2 phase error
} __attribute__((packed));
static_assert(sizeof(pkr_usb_csw) == 13);
static_assert(offsetof(pkr_usb_csw, tag) == 4);
static_assert(offsetof(pkr_usb_csw, residue) == 8);
static_assert(offsetof(pkr_usb_csw, status) == 12);

inline constexpr uint32_t pkr_usb_cbw_signature = 0x43425355u;  // "USBC"
inline constexpr uint32_t pkr_usb_csw_signature = 0x53425355u;  // "USBS"
inline constexpr uint8_t pkr_usb_class_storage = 0x08, pkr_usb_storage_scsi = 0x06, pkr_usb_storage_bot = 0x50;

// The only sector size kept: what the file system on a stick expects.
inline constexpr uint32_t pkr_usb_storage_sector_bytes = 512;

// ---- what a configuration and the device's answers say ------------------------------------

// A bulk-only SCSI interface and its two bulk endpoints.
struct pkr_usb_storage_interface {
    uint8_t value;      // bConfigurationValue
    uint8_t interface;  // bInterfaceNumber
    uint8_t in, out;    // endpoint numbers, 1..15
    uint16_t in_packet, out_packet;  // wMaxPacketSize bits 10-0
    uint8_t in_burst, out_burst;     // SuperSpeed companion's bMaxBurst (0 without one)
};

// Finds the first mass-storage interface of the SCSI transparent subclass
// and bulk-only protocol with a bulk-IN and a bulk-OUT endpoint. 1 with out
// filled, 0 when there is none or the configuration is not sound.
int pkr_usb_parse_storage_configuration(const uint8_t *bytes, uint32_t size, pkr_usb_storage_interface *out);

// A status wrapper as received (got bytes) for the wrapper with this tag: 1
// when it is valid and meaningful (13 bytes, signature, tag, status 0..2,
// residue not above the data length), 0 otherwise.
int pkr_usb_check_csw(const uint8_t *bytes, uint32_t got, uint32_t tag, uint32_t data_length, pkr_usb_csw *out);

// The sense key of REQUEST SENSE data (fixed or descriptor format), or -1
// when the bytes are no sense data.
int pkr_scsi_sense_key(const uint8_t *bytes, uint32_t got);

// READ CAPACITY(10) data: the sector count (the last LBA plus one, at most
// 0xFFFFFFFF, what READ(10) reaches) and the sector size. 1, or 0 when
// fewer than 8 bytes came or the count would be 0.
int pkr_scsi_capacity(const uint8_t *bytes, uint32_t got, uint32_t *sectors, uint32_t *sector_bytes);

// ---- the pipes --------------------------------------------------------------------------

enum pkr_usb_bulk_result : int { pkr_usb_bulk_ok = 0, pkr_usb_bulk_stall = 1, pkr_usb_bulk_error = 2, pkr_usb_bulk_gone = 3 };

// What the class driver asks of the controller driver.
struct pkr_usb_storage_bus {
    void *context;
    // One bulk transfer on the IN or OUT endpoint of bytes (length, at most
    // pkr_usb_storage_chunk_bytes); done says how many moved. A stall leaves
    // the device's endpoint halted (the controller's own side is already
    // recovered); an error is anything else that ended it, a time-out
    // included; gone means the device was pulled out.
    pkr_usb_bulk_result (*bulk)(void *context, bool in, uint8_t *bytes, uint32_t length, uint32_t *done);
    // CLEAR_FEATURE(ENDPOINT_HALT) on the IN or OUT endpoint. 1 when it completed.
    int (*clear_halt)(void *context, bool in);
    // A class request to the interface with no data stage (the bulk-only reset). 1 when it completed.
    int (*request)(void *context, uint8_t request_type, uint8_t request, uint16_t value, uint16_t length);
};

// The biggest data stage of one command: 256 sectors, more than 64 KiB so
// that every transfer of it is split at 64 KiB boundaries.
inline constexpr uint32_t pkr_usb_storage_chunk_bytes = 128 * 1024;

// Sets up the stick behind bus (interface as parsed): INQUIRY, TEST UNIT
// READY, READ CAPACITY(10), MODE SENSE(6) for write protection, each with a
// log line when it refuses the device. 1 when the device is kept (ready),
// 0 when it is left alone. bus must stay valid while the device is kept.
int pkr_usb_storage_attach(const pkr_usb_storage_bus *bus, const pkr_usb_storage_interface &interface);

// Whether a device is kept (set up, possibly failed or gone since): a second
// one is then left alone.
bool pkr_usb_storage_taken();

// The kept device was unplugged: later I/O fails at once.
void pkr_usb_storage_detach();

// Forgets any device (a controller start).
void pkr_usb_storage_reset();

// ---- for the file system -----------------------------------------------------------------

// Whether a stick is set up and answering.
bool i386_usb_storage_ready();
// Changes each time a stick is set up: sectors read under one value may
// belong to another device under the next.
uint32_t i386_usb_storage_generation();
// Its 512-byte sectors (0 without one).
uint32_t i386_usb_storage_sectors();
// Whether writes are refused: the device says it is write-protected, or a
// write met DATA PROTECT or a medium error.
bool i386_usb_storage_read_only();
// count sectors from lba into or out of the caller's buffer, through the
// driver's own DMA buffer in chunks; SYNCHRONIZE CACHE. 0 on success, -1
// when not ready, out of range, read-only (writes) or the device failed.
int i386_usb_storage_read(uint32_t lba, uint32_t count, uint8_t *buffer);
int i386_usb_storage_write(uint32_t lba, uint32_t count, const uint8_t *buffer);
int i386_usb_storage_sync();

// The same three with the context pointer a disk record carries (unused).
int i386_usb_storage_disk_read(void *context, uint32_t lba, uint32_t count, uint8_t *buffer);
int i386_usb_storage_disk_write(void *context, uint32_t lba, uint32_t count, const uint8_t *buffer);
int i386_usb_storage_disk_sync(void *context);
