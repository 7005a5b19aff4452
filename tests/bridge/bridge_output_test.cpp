// The bridge output: where the records of a bridge node go in the results file, read back from
// the file's layout alone, and the maxima over the openings of a multiple-opening node.
#include "bridge_fixture.hpp"

#include "bridge/bridge_output.hpp"
#include "tests/results/results_fixture.hpp"

#include <gtest/gtest.h>

using namespace bridge_test;

namespace {

// A results file for a bridge node (70 records) between two cross sections.
std::unique_ptr<rtest::ResultsModel> bridge_model() {
    return std::make_unique<rtest::ResultsModel>(
        rtest::test_file(),
        std::vector<rtest::NodeSpec>{{NT::CROSS_SECTION, 12, "1100", "UPSTREAM"},
                                     {NT::BRIDGE, 70, "1050", "BRIDGE"},
                                     {NT::CROSS_SECTION, 12, "1000", "DOWNSTREAM"}},
        1, std::vector<std::pair<int, int>>{{1, 3}});
}

// The bridge case's node records take the model's record offsets.
void place(BridgeCase& b, rtest::ResultsModel& m) {
    for (int k = 1; k <= 3; ++k) {
        b.nodes(k).result_offset = m.node(k).result_offset;
        b.nodes(k).prev_result_offset = m.node(k).prev_result_offset;
        b.nodes(k).xs_slot = m.node(k).xs_slot;
        b.nodes(k).number = k;
    }
    b.job.i(JC::RECORDS_PER_PROFILE) = m.job.i(JC::RECORDS_PER_PROFILE);
    b.job.i(JC::FIRST_DATA_RECORD) = m.job.i(JC::FIRST_DATA_RECORD);
    b.job.i(JC::CURRENT_PROFILE) = 1;
    b.job.i(JC::PROFILES) = 1;
}

struct Output {
    OutputBlock loc{};
    IbResult ib{};
    Zeroed<Fix1<XS_WORK, 5>> second;
    Output() {
        U_OP(loc);
        MOD_BRIDGE_OUT::store.reset();
    }
    void write(BridgeCase& b, rtest::ResultsModel& m, bool opening = true, int openings = 1,
               int id = 1) {
        set_ob_first(loc, m.first(2));
        for (int f = 2; f <= 3; ++f) (*second)(f) = (*b.xs)(f);
        B_OUTPUT(b.job, b.nodes, b.approach_nodes, opening, loc, openings, id, ib, b.data, b.comp,
                 *b.out, *b.xs, *second, *b.approach_xs, *b.res, b.wres, b.crit_opt, b.crit,
                 b.approach_crit, b.regime, b.flags);
    }
};

} // namespace

TEST(BridgeOutput, SingleOpeningRecordsGoIntoTheNodesBlocks) {
    auto m = bridge_model();
    Geometry g;
    g.low_chord = 30;
    g.road = 32;
    BridgeCase b(g);
    place(b, *m);
    b.start_at(6);
    b.run();
    ASSERT_EQ(b.out->method, BM::ENERGY);
    Output out;
    out.write(b, *m);
    const rtest::RawFile f = m->raw();
    const std::int64_t F = m->first(2);
    // The bridge records.
    EXPECT_EQ(f.i4(F, 1), NT::BRIDGE);
    EXPECT_FLOAT_EQ(f.r4(F + 2, 1), float(BM::ENERGY));
    EXPECT_FLOAT_EQ(f.r4(F + 2, 11), float(final_ws(*b.out, 1)));
    // The faces' section records at F + 4 and F + 16, the upstream section in its own block.
    EXPECT_FLOAT_EQ(f.r4(F + 4 + 2, 1), float(final_ws(*b.out, 2)));
    EXPECT_FLOAT_EQ(f.r4(F + 16 + 2, 1), float(final_ws(*b.out, 3)));
    EXPECT_FLOAT_EQ(f.r4(m->first(1) + 2, 1), float(final_ws(*b.out, 1)));
    // Their reach lengths are those of the energy method's steps: through the bridge and to the
    // downstream section.
    for (int v = 9; v <= 12; ++v) {
        EXPECT_FLOAT_EQ(f.r4(F + 4 + 1, v), 40.0f) << v;
        EXPECT_FLOAT_EQ(f.r4(F + 16 + 1, v), 50.0f) << v;
    }
    // A subcritical answer leaves the downstream section's block to the reach pass: nothing
    // was written there, nor after the faces' records inside the bridge's block.
    EXPECT_EQ(f.word(m->first(3) + 2, 1), rtest::UNSET_BITS);
    EXPECT_EQ(f.word(F + 28, 1), rtest::UNSET_BITS);
    EXPECT_EQ(b.nodes(2).type, NT::BRIDGE);
}

TEST(BridgeOutput, FlowDistributionOfTheFaces) {
    auto m = bridge_model();
    Geometry g;
    g.low_chord = 30;
    g.road = 32;
    BridgeCase b(g);
    place(b, *m);
    b.start_at(6);
    b.run();
    for (int f = 2; f <= 3; ++f) {
        XS_WORK& x = (*b.xs)(f);
        x.QD_REQUESTED = true;
        x.QD_SLICES = {2, 5, 2};
    }
    Output out;
    out.write(b, *m);
    const rtest::RawFile f = m->raw();
    const std::int64_t F = m->first(2);
    // The 21 records of each face fill F + 28 to F + 69: seven groups of three, the first
    // record of each group holding the values of the first slices.
    for (int face = 0; face < 2; ++face)
        for (int g = 0; g < 7; ++g) {
            const std::int64_t rec = F + 28 + 21 * face + 3 * g;
            EXPECT_NE(f.word(rec, 1), rtest::UNSET_BITS) << face << " " << g;
        }
    // They start with the slice stations of the face: its left end.
    EXPECT_FLOAT_EQ(f.r4(F + 28, 1), 0.0f);
    EXPECT_FLOAT_EQ(f.r4(F + 49, 1), 0.0f);
}

TEST(BridgeOutput, MultipleOpeningWithoutAnAnswerWritesRecordZeroOnly) {
    auto m = std::make_unique<rtest::ResultsModel>(
        rtest::test_file(),
        std::vector<rtest::NodeSpec>{{NT::CROSS_SECTION, 12, "1100", "UPSTREAM"},
                                     {NT::MULTIPLE_OPENING, 94, "1050", "OPENINGS"},
                                     {NT::CROSS_SECTION, 12, "1000", "DOWNSTREAM"}},
        1, std::vector<std::pair<int, int>>{{1, 3}});
    BridgeCase b;
    place(b, *m);
    b.start_at(6);
    U_BR_O(*b.out);
    Output out;
    out.write(b, *m, false, 2, 1);
    const rtest::RawFile f = m->raw();
    const std::int64_t E = m->first(2);
    for (int s = 1; s <= 4; ++s) {
        const std::int64_t block = E + 4 + 12 * (s - 1);
        EXPECT_EQ(f.i4(block, 1), NT::CROSS_SECTION) << s;
        EXPECT_EQ(f.word(block + 2, 1), rtest::UNSET_BITS) << s;
    }
}

TEST(BridgeOutput, HighestFaceWaterSurfaceOverTheOpenings) {
    auto m = std::make_unique<rtest::ResultsModel>(
        rtest::test_file(),
        std::vector<rtest::NodeSpec>{{NT::CROSS_SECTION, 12, "1100", "UPSTREAM"},
                                     {NT::MULTIPLE_OPENING, 200, "1050", "OPENINGS"},
                                     {NT::CROSS_SECTION, 12, "1000", "DOWNSTREAM"}},
        1, std::vector<std::pair<int, int>>{{1, 3}});
    Geometry g;
    g.low_chord = 30;
    g.road = 32;
    BridgeCase b(g);
    place(b, *m);
    b.start_at(6);
    b.run();
    Output out;
    out.ib.MAX_US_WS = out.ib.MAX_DS_WS = out.ib.MAX_US_EG = out.ib.MAX_DS_EG = -UNSET;
    out.ib.DS_EG = b.start.EG;
    out.write(b, *m, true, 2, 7);
    EXPECT_EQ(out.ib.MAX_US_OPENING, 7);
    EXPECT_FLOAT_EQ(float(out.ib.MAX_US_WS), float(final_ws(*b.out, 2)));
    // The same water surface at a later opening keeps the first opening's identifier.
    out.write(b, *m, true, 2, 8);
    EXPECT_EQ(out.ib.MAX_US_OPENING, 7);
    const rtest::RawFile f = m->raw();
    const std::int64_t E = m->first(2);
    EXPECT_FLOAT_EQ(f.r4(E + 4 + 2, 1), float(final_ws(*b.out, 1)));
    EXPECT_FLOAT_EQ(f.r4(E + 16 + 2, 1), float(final_ws(*b.out, 2)));
}
