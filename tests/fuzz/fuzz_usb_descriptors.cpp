// The device descriptor check and the configuration walk on arbitrary bytes
// (a device says what it likes): what is found is always a sound boot or
// report-protocol interface, and a refusal writes nothing.
#include <string.h>

#include <vector>

#include "fuzz_target.h"
#include "kernel/dev/usb_hid.h"

FUZZ_TARGET(usb_descriptors) {
    if (size > 0x10000) return 0;
    const std::vector<uint8_t> exact(data, data + size);
    const uint8_t *bytes = size ? exact.data() : nullptr;

    pkr_usb_configuration config;
    memset(&config, 0xA5, sizeof config);
    const pkr_usb_configuration untouched = config;
    const int ok = pkr_usb_parse_configuration(bytes, static_cast<uint32_t>(size), &config);
    if (!ok && memcmp(&config, &untouched, sizeof config) != 0) __builtin_trap();
    if (ok) {
        if (config.count > pkr_usb_max_boot_interfaces) __builtin_trap();
        for (uint32_t i = 0; i < config.count; ++i) {
            const pkr_usb_boot_interface &b = config.interfaces[i];
            if (b.protocol != pkr_usb_boot_keyboard && b.protocol != pkr_usb_boot_mouse &&
                b.protocol != pkr_usb_report_protocol) {
                __builtin_trap();
            }
            // A report-protocol interface is taken only with its report descriptor's length.
            if (b.protocol == pkr_usb_report_protocol && b.report_length == 0) __builtin_trap();
            if (b.endpoint == 0 || b.endpoint > 15) __builtin_trap();
            if (b.max_packet == 0 || b.max_packet > 0x7FF) __builtin_trap();
        }
    }

    pkr_usb_device_descriptor device;
    memset(&device, 0x5A, sizeof device);
    const pkr_usb_device_descriptor before = device;
    const int found = pkr_usb_parse_device(bytes, static_cast<uint32_t>(size), &device);
    if (!found && memcmp(&device, &before, sizeof device) != 0) __builtin_trap();
    if (found && (device.type != 1 || device.length < 18)) __builtin_trap();
    return 0;
}
