#include "runtime/module_store.hpp"
#include "shell/stop_capture.hpp"
#include "unsteady/model/network_state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A map of five nodes over a network of three sections: node 1 a storage area (no section),
// nodes 2 and 4 sections 1 and 3, node 3 a structure (the section before it), node 5 mapped
// beyond the network.
class SectionQueries : public ::testing::Test {
protected:
    void SetUp() override {
        rt::reset_all_modules();
        ALLOC_NODE2ICS(5);
        const int map[] = {0, 1, 1, 3, 4};
        for (int n = 1; n <= 5; ++n) MOD_KIRO::store().NODE_XS(n) = map[n - 1];
        MOD_CCOMP::store().NXS = 3;
    }
    void TearDown() override { rt::reset_all_modules(); }
};

TEST_F(SectionQueries, ANodeWithoutASectionIsNoneOrAStopNamingItAndTheTask) {
    const std::string none = " is not a cross section of the unsteady network,";
    struct Case {
        int node, section;
        std::string first_line; // of the stop, for a node without a section
    };
    const Case cases[] = {
        {2, 1, ""},
        {3, 1, ""}, // a structure: the section before it
        {4, 3, ""},
        {1, 0, "Node 1" + none},
        {5, 0, "Node 5" + none}, // mapped beyond the network's three sections
        {0, 0, "Node 0 is not a node of the property tables (they map 5 nodes),"},
        {-2, 0, "Node -2 is not a node of the property tables (they map 5 nodes),"},
        {6, 0, "Node 6 is not a node of the property tables (they map 5 nodes),"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("node " + std::to_string(c.node));
        EXPECT_EQ(section_if_any(c.node), c.section);
        // The task's text is made only for the message.
        int made = 0;
        const auto task = [&] {
            ++made;
            return std::string("the hinge point of the navigation dam at node 9");
        };
        int k = -1;
        const auto lines = shell_test::fatal_lines([&] { k = section_of(c.node, task); });
        if (c.section > 0) {
            EXPECT_TRUE(lines.empty());
            EXPECT_EQ(k, c.section);
            EXPECT_EQ(made, 0);
        } else {
            EXPECT_EQ(lines, (std::vector<std::string>{
                                 c.first_line,
                                 "and it is the hinge point of the navigation dam at node 9."}));
            EXPECT_EQ(made, 1);
        }
        EXPECT_EQ(shell_test::fatal_lines([&] { section_of(c.node, "a tunnel section"); }).size(),
                  c.section > 0 ? 0u : 2u);
    }
}

// Hydrograph output locations are sections; one that is not stops the output that needs it.
TEST_F(SectionQueries, HydrographLocationsAreSections) {
    ALLOC_HY(2);
    HY_KIRO::store().HY_NODE(1) = 4;
    HY_KIRO::store().HY_NODE(2) = 1;
    EXPECT_EQ(hydrograph_section(1), 3);
    EXPECT_EQ(shell_test::fatal_lines([] { hydrograph_section(2); }),
              (std::vector<std::string>{"Node 1 is not a cross section of the unsteady network,",
                                        "and it is a hydrograph output location."}));
}

} // namespace
