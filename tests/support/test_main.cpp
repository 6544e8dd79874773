// The host tests' main: GoogleTest with one listener that puts every module
// back to its power-on state before each case but the first of a process.
// CTest runs each case alone, `make test` also runs each program whole and
// shuffled; a case must pass either way.
#include <stdio.h>
#include <string.h>

#include <gtest/gtest.h>

#include "engines/firewall.h"
#include "engines/vfs_ram.h"
#include "fakes/fake_platform.h"
#include "kernel/dev/paging.h"
#include "kernel/dev/console.h"
#include "kernel/kernel.h"
#include "support/desktop_reset.h"
#include "support/fresh_process.h"
#include "support/host_screen.h"

namespace {

int cases_started = 0;
const char *program = "";

class power_on_each_case : public ::testing::EmptyTestEventListener {
    // A shuffled order that fails is replayed with --gtest_random_seed.
    void OnTestIterationStart(const ::testing::UnitTest &unit, int) override {
        if (GTEST_FLAG_GET(shuffle)) printf("%s: shuffled with seed %d\n", program, unit.random_seed());
    }

    void OnTestStart(const ::testing::TestInfo &) override {
        // The first case finds the real power-on state: leave it untouched so
        // that the cases that check it check the static initialisers.
        if (cases_started++ == 0) return;
        fake::power_on();
        first_boot_error = 0;
        mmap_entries = 0;
        usable_bytes = 0;
        max_addr_lo = 0;
        installed_bytes = 0;
        i386_paging_forget();
        col = row = 0;
        pkr_firewall_reset();
        memset(files, 0, sizeof files);
        locked = 0;
        support::reset_desktop_globals();
        // The video layer cannot forget an accepted surface, and the last
        // case's may be freed by now: park it on one that lives as long as
        // the process, so a case that draws without a screen of its own
        // draws into nothing that matters.
        static pic::host_screen parking(640, 400);
        EXPECT_TRUE(parking.init());
    }
};

}  // namespace

bool support::first_case_in_process() { return cases_started == 1; }

int main(int argc, char **argv) {
    program = argv[0];
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new power_on_each_case);
    return RUN_ALL_TESTS();
}
