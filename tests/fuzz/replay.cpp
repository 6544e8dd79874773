// Replays kept fuzz inputs in the host tests.
#include <dirent.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "fuzz_target.h"

namespace fuzz {

size_t replay(const char *name, int (*target)(const uint8_t *, size_t)) {
    const std::string dir = std::string(PELKOR_SOURCE_DIR) + "/tests/fuzz/regressions/" + name;
    size_t n = 0;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const std::string path = dir + "/" + e->d_name;
            FILE *f = fopen(path.c_str(), "rb");
            if (!f) continue;
            std::vector<uint8_t> bytes;
            for (int c; (c = fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
            fclose(f);
            SCOPED_TRACE(path);
            target(bytes.data(), bytes.size());
            ++n;
        }
        closedir(d);
    }
    // An empty input always runs, so the target itself is exercised.
    target(nullptr, 0);
    return n;
}

}  // namespace fuzz
