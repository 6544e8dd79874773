// Finding, reading and saving on any disk: the walks end, a refusal
// writes nothing, nothing is written outside the volume found, and a save
// that succeeds reads back as the bytes saved. (A cross-linked FAT can make
// a save change another file; finding cross links takes a whole-volume
// check, which is fsck's work, so that is not asserted here.)
#include <string.h>

#include <algorithm>
#include <vector>

#include "engines/pkr_fat.h"
#include "fuzz_target.h"
#include "sparse_disk.h"

FUZZ_TARGET(fat_walk) {
    fuzz::sparse_disk d;
    if (!d.parse(data, size)) return 0;
    const pkr_disk dev = d.disk();
    static pkr_fat_volume v;
    if (pkr_fat_find(&v, &dev) != pkr_fs_ok) {
        if (!d.written.empty()) __builtin_trap();
        return 0;
    }
    static uint8_t readme[65536], notes[65536], again[65536];
    const size_t written_before = d.written.size();
    uint32_t readme_size = 0, notes_size = 0, size_again = 0;
    const int readme_result = pkr_fat_read(&v, "home/readme.txt", readme, sizeof readme, &readme_size);
    const int notes_result = pkr_fat_read(&v, "home/notes.txt", notes, sizeof notes, &notes_size);
    if (readme_result == pkr_fs_ok && readme_size > sizeof readme) __builtin_trap();
    if (!d.written.empty()) __builtin_trap();

    // The new notes: the old ones with a line added (or a fixed text).
    std::vector<uint8_t> text(notes, notes + (notes_result == pkr_fs_ok ? notes_size : 0));
    const char line[] = "a line added by the fuzzer\n";
    text.insert(text.end(), line, line + sizeof line - 1);
    const int saved = pkr_fat_save(&v, "home/notes.txt", text.data(), static_cast<uint32_t>(text.size()), 0);
    for (uint32_t lba : d.written)
        if (lba < v.first || lba - v.first >= v.sectors) __builtin_trap();
    if (saved != pkr_fs_ok) {
        if (d.written.size() != written_before) __builtin_trap();
        return 0;
    }
    if (pkr_fat_read(&v, "home/notes.txt", again, sizeof again, &size_again) != pkr_fs_ok) __builtin_trap();
    if (size_again != text.size() || memcmp(again, text.data(), text.size()) != 0) __builtin_trap();
    return 0;
}
