// Firewall configuration: reset state, the rule table, switch, profile,
// counters, and which changes forget the remembered flows.
#include <gtest/gtest.h>

#include <functional>

#include "engines/firewall.h"
#include "firewall_frames.h"

using namespace fw;

namespace {

// Compares field by field, so padding in the record, if there is any, cannot decide the result. A
// field added to the rule has to be added here too, or the tests that compare stored rules will
// not notice when it is lost.
bool same(const firewall_rule &a, const firewall_rule &b) {
    return a.direction == b.direction && a.action == b.action && a.ip_version == b.ip_version &&
           a.protocol == b.protocol && a.port_low == b.port_low && a.port_high == b.port_high &&
           a.active == b.active;
}

// Fills the record with a pattern before reading, so a read that reports success without writing
// every field shows up as a mismatch in same(). The check is non-fatal because a fatal assertion
// cannot be used in a function that returns a value.
firewall_rule stored(uint32_t index) {
    firewall_rule r{0xEE, 0xEE, 0xEE, 0xEE, 0xEEEE, 0xEEEE, 0xEE};
    EXPECT_EQ(pkr_firewall_get_rule(index, &r), 1) << index;
    return r;
}

// A rule that no frame of these tests matches.
firewall_rule unrelated() { return rule(0, 0, 4, 17, 9999, 9999); }

// True when the answer of the remembered web connection is let in.
bool answer_passes() { return judge(in, answer(web4(), ack)) == 1; }

}  // namespace

TEST(FirewallConfig, PowerOnStateIsTheResetState) {
    // No reset is called first, so this test has to start from state that no earlier frame or
    // change has touched. The counters are read before the frame below is judged, since a refused
    // frame raises the blocked count.
    EXPECT_EQ(pkr_firewall_enabled(), 1u);
    EXPECT_EQ(pkr_firewall_profile(), 1u);
    EXPECT_EQ(pkr_firewall_rule_count(), 0u);
    EXPECT_EQ(pkr_firewall_allowed(), 0u);
    EXPECT_EQ(pkr_firewall_blocked(), 0u);
    // Filtering already works: an unanswered inbound request is refused.
    EXPECT_EQ(judge(in, answer(web4(), syn)), 0);
}

TEST(FirewallConfig, ResetRestoresEveryDefault) {
    ASSERT_EQ(pkr_firewall_add_rule(unrelated()), 1);
    pkr_firewall_set_profile(3);
    // One frame is judged with the switch on and one null, empty frame with it off. Together they
    // must leave both counters at 1, so that the zeros expected after the reset prove something.
    judge(out, web4());
    pkr_firewall_enable(0);
    judge(in, nullptr, 0);
    ASSERT_EQ(pkr_firewall_allowed(), 1u);
    ASSERT_EQ(pkr_firewall_blocked(), 1u);

    pkr_firewall_reset();
    EXPECT_EQ(pkr_firewall_enabled(), 1u);
    EXPECT_EQ(pkr_firewall_profile(), 1u);
    EXPECT_EQ(pkr_firewall_rule_count(), 0u);
    EXPECT_EQ(pkr_firewall_allowed(), 0u);
    EXPECT_EQ(pkr_firewall_blocked(), 0u);
    firewall_rule r{};
    // A count of 0 alone could hide a rule still readable by index, so slot 0 is asked for as
    // well.
    EXPECT_EQ(pkr_firewall_get_rule(0, &r), 0);
}

struct add_case {
    const char *what;
    firewall_rule rule;
    // Serves both as the expected return value and as the expected growth of the table, so it must
    // be exactly 0 or 1.
    int accepted;
};

TEST(FirewallConfig, AddRuleRefusesEveryBrokenInvariantAndTakesTheEdges) {
    const add_case cases[] = {
        {"direction 3", rule(3, 1, 0, 0, 0, 0), 0},
        {"direction 255", rule(255, 1, 0, 0, 0, 0), 0},
        {"ip version 5", rule(0, 1, 5, 0, 0, 0), 0},
        {"ip version 1", rule(0, 1, 1, 0, 0, 0), 0},
        {"ip version 255", rule(0, 1, 255, 0, 0, 0), 0},
        {"ports 80..79", rule(0, 1, 0, 6, 80, 79), 0},
        {"ports 1..0", rule(0, 1, 0, 6, 1, 0), 0},
        {"action 2", rule(0, 2, 0, 0, 0, 0), 0},
        {"active 2", rule(0, 1, 0, 0, 0, 0, 2), 0},
        {"direction both", rule(2, 1, 0, 0, 0, 0), 1},
        {"ports 0..0", rule(0, 1, 0, 6, 0, 0), 1},
        {"ports 80..80", rule(0, 1, 0, 6, 80, 80), 1},
        {"ports 0..65535", rule(1, 0, 4, 17, 0, 65535), 1},
        {"protocol 255", rule(0, 1, 6, 255, 0, 0), 1},
        {"inactive block", rule(0, 0, 6, 58, 0, 0, 0), 1},
    };
    for (const add_case &c : cases) {
        // Accepted rules stay in the table from case to case, so the count is taken anew each
        // time. A rule that is accepted must land at the old count: "direction both" goes to index
        // 0, "ports 0..0" to index 1, and so on up to index 5.
        uint32_t before = pkr_firewall_rule_count();
        EXPECT_EQ(pkr_firewall_add_rule(c.rule), c.accepted) << c.what;
        EXPECT_EQ(pkr_firewall_rule_count(), before + c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_TRUE(same(stored(before), c.rule)) << c.what;
        }
    }
}

TEST(FirewallConfig, The65thRuleIsRefusedAndTheTableKept) {
    // The port range differs in each rule, so the read-back below would reveal an entry that was
    // overwritten, moved or lost when the extra rule was refused.
    for (uint16_t i = 0; i < 64; ++i) ASSERT_EQ(pkr_firewall_add_rule(rule(0, 1, 4, 6, i, i)), 1) << i;
    EXPECT_EQ(pkr_firewall_add_rule(rule(0, 1, 4, 6, 100, 100)), 0);
    EXPECT_EQ(pkr_firewall_rule_count(), 64u);
    for (uint16_t i = 0; i < 64; ++i) EXPECT_TRUE(same(stored(i), rule(0, 1, 4, 6, i, i))) << i;
}

TEST(FirewallConfig, DuplicateRulesAreStoredAgain) {
    firewall_rule r = rule(0, 1, 4, 6, 22, 22);
    ASSERT_EQ(pkr_firewall_add_rule(r), 1);
    ASSERT_EQ(pkr_firewall_add_rule(r), 1);
    EXPECT_EQ(pkr_firewall_rule_count(), 2u);
    // Reading index 1 shows that the second copy has its own slot and was not merged with the
    // first.
    EXPECT_TRUE(same(stored(1), r));
}

TEST(FirewallConfig, RemoveKeepsTheOrderOfTheRest) {
    // The four rules differ from one another, so same() can tell which one sits at an index. The
    // table goes from a, b, c, d to b, c, d, then to b, d, and finally to b alone.
    const firewall_rule a = rule(0, 1, 4, 6, 1, 1), b = rule(1, 0, 6, 17, 2, 2), c = rule(2, 1, 0, 0, 3, 3);
    const firewall_rule d = rule(0, 0, 4, 1, 0, 0);
    for (const firewall_rule &r : {a, b, c, d}) ASSERT_EQ(pkr_firewall_add_rule(r), 1);

    EXPECT_EQ(pkr_firewall_remove_rule(4), 0);  // index equal to count
    // The largest index would wrap to 0 if one were added to it, so a bounds check written that
    // way would wrongly accept it.
    EXPECT_EQ(pkr_firewall_remove_rule(0xFFFFFFFFu), 0);
    EXPECT_EQ(pkr_firewall_rule_count(), 4u);

    EXPECT_EQ(pkr_firewall_remove_rule(0), 1);
    ASSERT_EQ(pkr_firewall_rule_count(), 3u);
    EXPECT_TRUE(same(stored(0), b));
    EXPECT_TRUE(same(stored(1), c));
    EXPECT_TRUE(same(stored(2), d));

    EXPECT_EQ(pkr_firewall_remove_rule(1), 1);  // from the middle
    ASSERT_EQ(pkr_firewall_rule_count(), 2u);
    EXPECT_TRUE(same(stored(0), b));
    EXPECT_TRUE(same(stored(1), d));

    EXPECT_EQ(pkr_firewall_remove_rule(1), 1);  // the last
    EXPECT_EQ(pkr_firewall_rule_count(), 1u);
    EXPECT_TRUE(same(stored(0), b));
    firewall_rule r{};
    // Slot 1 held d a moment ago; once the count has dropped to 1 it must no longer be readable.
    EXPECT_EQ(pkr_firewall_get_rule(1, &r), 0);
}

TEST(FirewallConfig, GetRuleRefusesIndexAtCountAndNullAndLeavesTheRecord) {
    ASSERT_EQ(pkr_firewall_add_rule(rule(0, 1, 4, 6, 22, 22)), 1);
    // The sevens differ from the stored rule in its fields, so a failed read that still writes
    // into the record is caught.
    firewall_rule r{7, 7, 7, 7, 7, 7, 7};
    EXPECT_EQ(pkr_firewall_get_rule(1, &r), 0);
    EXPECT_TRUE(same(r, firewall_rule{7, 7, 7, 7, 7, 7, 7}));
    EXPECT_EQ(pkr_firewall_get_rule(0, nullptr), 0);
    EXPECT_EQ(pkr_firewall_get_rule(0, &r), 1);
    EXPECT_TRUE(same(r, rule(0, 1, 4, 6, 22, 22)));
}

TEST(FirewallConfig, SetProfileTakesZeroToThreeOnly) {
    struct step {
        uint32_t value, expected;
    };
    // The refused values follow different accepted ones to show that the old profile is kept, not
    // a clamped or default one: 4 leaves 0, 0xFFFFFFFF leaves 3 and 5 leaves 1.
    const step steps[] = {{0, 0}, {4, 0}, {3, 3}, {0xFFFFFFFFu, 3}, {2, 2}, {1, 1}, {5, 1}};
    for (const step &s : steps) {
        pkr_firewall_set_profile(s.value);
        EXPECT_EQ(pkr_firewall_profile(), s.expected) << s.value;
    }
}

TEST(FirewallConfig, EnableReducesAnyNonZeroToOne) {
    struct step {
        int value;
        uint32_t expected;
    };
    // Zeros in between make the next non-zero value really switch the filter on. The -1 would fail
    // if the switch tested for values above zero, and the repeated 0 shows that it sets the state
    // and does not toggle it.
    const step steps[] = {{0, 0}, {7, 1}, {0, 0}, {-1, 1}, {1, 1}, {0, 0}, {0, 0}, {1, 1}};
    for (const step &s : steps) {
        pkr_firewall_enable(s.value);
        EXPECT_EQ(pkr_firewall_enabled(), s.expected) << s.value;
    }
}

// Setup is kept apart from the change under test because adding a rule forgets the flows itself. A
// rule that is to be removed must therefore be in the table before the connection is made.
struct forget_case {
    const char *what;
    std::function<void()> prepare;  // before the connection is made
    std::function<void()> change;
    bool forgets;
};

// The web connection is remembered, its answer passes, then one operation:
// only real configuration changes may make its answer fail.
TEST(FirewallConfig, OnlyRealChangesForgetTheFlows) {
    // A fatal assertion inside one of these lambdas leaves only that lambda; the loop below still
    // goes on to its own checks.
    const auto nothing = [] {};
    const forget_case cases[] = {
        {"add rule", nothing, [] { ASSERT_EQ(pkr_firewall_add_rule(unrelated()), 1); }, true},
        {"refused add rule", nothing, [] { ASSERT_EQ(pkr_firewall_add_rule(rule(3, 1, 0, 0, 0, 0)), 0); }, false},
        {"remove rule", [] { ASSERT_EQ(pkr_firewall_add_rule(unrelated()), 1); },
         [] { ASSERT_EQ(pkr_firewall_remove_rule(0), 1); }, true},
        {"refused remove rule", [] { ASSERT_EQ(pkr_firewall_add_rule(unrelated()), 1); },
         [] { ASSERT_EQ(pkr_firewall_remove_rule(1), 0); }, false},
        {"profile 1 to 2", nothing, [] { pkr_firewall_set_profile(2); }, true},
        {"profile 1 to 0", nothing, [] { pkr_firewall_set_profile(0); }, true},
        {"same profile", nothing, [] { pkr_firewall_set_profile(1); }, false},
        {"profile 4", nothing, [] { pkr_firewall_set_profile(4); }, false},
        {"enable when on", nothing, [] { pkr_firewall_enable(1); }, false},
        {"enable 9 when on", nothing, [] { pkr_firewall_enable(9); }, false},
        {"off and on again", nothing, [] { pkr_firewall_enable(0); pkr_firewall_enable(1); }, true},
        {"reset", nothing, [] { pkr_firewall_reset(); }, true},
        {"reads", nothing,
         [] {
             firewall_rule r{};
             pkr_firewall_get_rule(0, &r);
             pkr_firewall_rule_count();
             pkr_firewall_allowed();
             pkr_firewall_blocked();
             pkr_firewall_enabled();
             pkr_firewall_profile();
         },
         false},
        {"export", nothing,
         [] {
             uint8_t image[pkr_firewall_image_bytes];
             ASSERT_EQ(pkr_firewall_export_config(image, sizeof image), 1);
         },
         false},
        {"import", nothing,
         [] {
             uint8_t image[pkr_firewall_image_bytes];
             ASSERT_EQ(pkr_firewall_export_config(image, sizeof image), 1);
             ASSERT_EQ(pkr_firewall_import_config(image, sizeof image), 1);
         },
         true},
        {"refused import", nothing,
         [] {
             uint8_t image[pkr_firewall_image_bytes];
             ASSERT_EQ(pkr_firewall_export_config(image, sizeof image), 1);
             // Flipping a single bit of a freshly exported image is enough to have it refused, and
             // a refused import must leave the flows alone.
             image[20] ^= 1;
             ASSERT_EQ(pkr_firewall_import_config(image, sizeof image), 0);
         },
         false},
    };
    for (const forget_case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the defaults, which the names rely on: "profile 1 to 2" needs
        // profile 1, and "enable when on" needs the switch on.
        pkr_firewall_reset();
        c.prepare();
        ASSERT_EQ(judge(out, web4()), 1);
        ASSERT_TRUE(answer_passes());
        c.change();
        // The added or removed rule matches no frame used here, so a failing answer can only mean
        // that the flow was forgotten, not that the rule refused it.
        EXPECT_EQ(answer_passes(), !c.forgets);
        // The next outbound frame of the connection makes it known again.
        ASSERT_EQ(judge(out, web4()), 1);
        EXPECT_TRUE(answer_passes());
    }
}

TEST(FirewallConfig, RefusedAddOfThe65thRuleKeepsTheFlows) {
    // The table is filled before the connection is made, because each successful add would forget
    // it.
    for (uint16_t i = 0; i < 64; ++i) ASSERT_EQ(pkr_firewall_add_rule(rule(0, 0, 4, 17, i, i)), 1);
    ASSERT_EQ(judge(out, web4()), 1);
    ASSERT_EQ(pkr_firewall_add_rule(unrelated()), 0);
    EXPECT_TRUE(answer_passes());
}

TEST(FirewallConfig, CountersOnlyResetByReset) {
    judge(out, web4());
    judge(in, answer(web4(), syn));
    judge(in, answer(web4(), syn));
    ASSERT_EQ(pkr_firewall_allowed(), 1u);
    ASSERT_EQ(pkr_firewall_blocked(), 2u);
    uint8_t image[pkr_firewall_image_bytes];
    // No frame is judged from here until the counters are read again, so a difference from 1 and 2
    // could come only from the configuration calls in between.
    ASSERT_EQ(pkr_firewall_export_config(image, sizeof image), 1);
    ASSERT_EQ(pkr_firewall_add_rule(unrelated()), 1);
    ASSERT_EQ(pkr_firewall_remove_rule(0), 1);
    pkr_firewall_set_profile(3);
    pkr_firewall_enable(0);
    ASSERT_EQ(pkr_firewall_import_config(image, sizeof image), 1);
    EXPECT_EQ(pkr_firewall_allowed(), 1u);
    EXPECT_EQ(pkr_firewall_blocked(), 2u);
    pkr_firewall_reset();
    EXPECT_EQ(pkr_firewall_allowed(), 0u);
    EXPECT_EQ(pkr_firewall_blocked(), 0u);
}
