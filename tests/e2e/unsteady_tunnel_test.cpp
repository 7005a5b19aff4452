// A reach that is a tunnel: every section a circular conduit of 10 ft taken from an arch-culvert
// shape table that the run reads. Held at a constant inflow until it settles, the conduit runs
// partly full at the normal depth of the circle's closed form, or full with the friction drop
// of the full circle, and the storage the run reports is the conduit's area times the length.
// Without the shape table, or with a faulty one, the run stops and says why.
#include "tests/e2e/tunnel_model.hpp"
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/support/example_models.hpp"
#include "tests/support/model_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM)
namespace {

using namespace tunnel_model;

struct TunnelRun {
    e2e::UnsteadyRun run;
    std::string messages;
};
TunnelRun run_tunnel(const fixture::Model& m, const std::string& table, const std::string& tag) {
    const test_run::RunDir dir(tag);
    TunnelRun t;
    EXPECT_TRUE(e2e::write_unsteady_model(m, dir.path()));
    if (!table.empty()) std::ofstream(dir / "arch_shapes.txt") << table;
    t.run = e2e::run_unsteady_in(dir.path());
    t.messages = e2e::file_text(dir / "model.bco");
    return t;
}

double invert_of(int node) {
    return INVERT_DOWN + SLOPE * SPACING * (SECTIONS - node);
}
double share_of(int node) {
    return node == 1 || node == SECTIONS ? SPACING / 2 : SPACING;
}

TEST(UnsteadyTunnel, PartlyFullConduitRunsAtTheNormalDepthOfItsShape) {
    const TunnelRun t = run_tunnel(tunnel_reach(false, true), shape_table(), "tunnel_part");
    ASSERT_TRUE(t.run.finished()) << t.run.fendle.out << t.run.unsteady.out << t.run.unsteady.err;
    const Report r = tunnel_report(t.messages);
    ASSERT_EQ(r.rows.size(), std::size_t(SECTIONS)) << t.messages;
    const double yn = normal_depth(FLOW);
    // Deeper than the initial profile in the 10-ft ground channel: the conduit governs.
    ASSERT_GT(yn, 4);
    double total = 0;
    for (const Row& row : r.rows) {
        SCOPED_TRACE(row.node);
        EXPECT_NEAR(row.flow, FLOW, 0.5);
        EXPECT_NEAR(row.stage - invert_of(row.node), yn, 0.03);
        EXPECT_NEAR(row.area, circle_area(yn), 0.005 * circle_area(yn));
        EXPECT_NEAR(row.storage, share_of(row.node) * circle_area(yn),
                    0.005 * share_of(row.node) * circle_area(yn));
        total += row.storage;
    }
    EXPECT_NEAR(r.total, total, 2);
    EXPECT_NEAR(r.total, LENGTH * circle_area(yn), 0.005 * LENGTH * circle_area(yn));
}

TEST(UnsteadyTunnel, FullConduitLosesTheFrictionHeadOfTheFullCircle) {
    const TunnelRun t = run_tunnel(tunnel_reach(true, true), shape_table(), "tunnel_full");
    ASSERT_TRUE(t.run.finished()) << t.run.fendle.out << t.run.unsteady.out << t.run.unsteady.err;
    const Report r = tunnel_report(t.messages);
    ASSERT_EQ(r.rows.size(), std::size_t(SECTIONS)) << t.messages;
    const double full_area = PI * DIAMETER * DIAMETER / 4;
    const double sf = std::pow(FLOW / conveyance(DIAMETER), 2);
    for (const Row& row : r.rows) {
        SCOPED_TRACE(row.node);
        EXPECT_NEAR(row.flow, FLOW, 0.5);
        EXPECT_GT(row.stage, invert_of(row.node) + DIAMETER); // above the crown
        EXPECT_NEAR(row.area, full_area, 1e-3 * full_area);   // the slot holds none of it
        // The pressure line falls by the full conduit's friction slope.
        const double drop = row.stage - r.rows.back().stage;
        const double along = SPACING * (SECTIONS - row.node);
        EXPECT_NEAR(drop, sf * along, 0.02 * sf * LENGTH + 0.005);
    }
    EXPECT_NEAR(r.total, LENGTH * full_area, 1e-3 * LENGTH * full_area);
}

TEST(UnsteadyTunnel, WithoutAUsableShapeTableTheRunSaysSoAndStops) {
    {
        const TunnelRun t = run_tunnel(tunnel_reach(false, false), "", "tunnel_none");
        ASSERT_TRUE(t.run.preprocessed()) << t.run.fendle.out;
        EXPECT_TRUE(t.run.unsteady.exited) << "the run did not end by itself";
        EXPECT_NE(t.run.unsteady.status, 0);
        EXPECT_FALSE(t.run.finished());
        EXPECT_NE((t.run.unsteady.out + t.run.unsteady.err + t.messages)
                      .find("need the arch-culvert shape table, and none is loaded"),
                  std::string::npos)
            << t.run.unsteady.out << t.messages;
    }
    struct Case {
        std::string table, says;
        std::string section = ""; // the data line of the first tunnel section, when not the usual
    };
    const std::string good = shape_table();
    const Case cases[] = {
        {"", "arch_shapes.txt cannot be opened"},
        {"1\n10 10 3\n0 0 0 0 0\n5 oops 15 0 2\n",
         "arch_shapes.txt, line 4:\nfive numbers are expected: depth, area, wetted perimeter and "
         "two"},
        {"1\n10 10 3\n0 0 0 0 0\n5 39 15 0 2\n", "line 4:\nrow 3 of shape 1 is missing"},
        {"1\n10 10 2\n5 0 0 0 0\n4 39 15 0 2\n", "the depths do not increase"},
        {good,
         "Node 99 is not a node of the property tables (they map 6 nodes),\nand it is a tunnel "
         "section of the flow data",
         "      99   10.00   10.00  0.0130    0.20"},
        {good,
         "node 1 of the flow data:\nits rise, span, Manning's n and slot width must be above 0",
         "       1   10.00   10.00  0.0000    0.20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        fixture::Model m = tunnel_reach(false, true);
        if (!c.section.empty()) m.unsteady.options[3] = c.section;
        const TunnelRun t = run_tunnel(m, c.table, "tunnel_bad");
        ASSERT_TRUE(t.run.preprocessed());
        EXPECT_TRUE(t.run.unsteady.exited);
        EXPECT_NE(t.run.unsteady.status, 0);
        EXPECT_NE((t.run.unsteady.out + t.messages).find(c.says), std::string::npos)
            << t.run.unsteady.out << t.messages;
    }
}

} // namespace
#endif
