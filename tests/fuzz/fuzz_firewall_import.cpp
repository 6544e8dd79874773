// Arbitrary configuration images: an import is all or nothing, so a refused
// image leaves the exported configuration byte for byte as it was, and an
// accepted one exports back to itself.
#include <string.h>

#include "engines/firewall.h"
#include "fuzz_target.h"

FUZZ_TARGET(firewall_import) {
    pkr_firewall_reset();
    firewall_rule r{};
    r.direction = 2;
    r.action = 1;
    r.protocol = 6;
    r.port_low = 22;
    r.port_high = 22;
    r.active = 1;
    pkr_firewall_add_rule(r);
    uint8_t before[pkr_firewall_image_bytes], after[pkr_firewall_image_bytes];
    if (!pkr_firewall_export_config(before, sizeof before)) __builtin_trap();

    // Inputs of exactly the image size are most interesting; others test the length rule.
    const int ok = pkr_firewall_import_config(data, static_cast<uint32_t>(size));
    if (!pkr_firewall_export_config(after, sizeof after)) __builtin_trap();
    if (!ok && memcmp(before, after, sizeof before) != 0) __builtin_trap();
    if (ok) {
        if (size != pkr_firewall_image_bytes) __builtin_trap();
        // Bytes the engine does not keep (reserved words, slots past the count)
        // need not survive, but the kept fields must.
        if (memcmp(after, data, 7) != 0) __builtin_trap();
        if (memcmp(after + 16, data + 16, 9 * data[6]) != 0) __builtin_trap();
    }
    return 0;
}
