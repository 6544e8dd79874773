// The README states the version the system reports; both come from
// kernel/dev/version.h's one string, so a new version is made in one place.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "kernel/dev/version.h"

TEST(Version, TheReadmeStatesTheVersionTheSystemReports) {
    std::ifstream in(PELKOR_SOURCE_DIR "/README.md");
    ASSERT_TRUE(in) << "no README.md in " PELKOR_SOURCE_DIR;
    std::string line, stated;
    while (std::getline(in, line)) {
        if (line.rfind("Version ", 0) == 0) {
            stated = line;
            break;
        }
    }
    EXPECT_EQ(stated, "Version " PELKOR_VERSION ".");
}
