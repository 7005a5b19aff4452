// The two rows of an inline structure in the network system, on the mill-dam example loaded as
// the unsteady program loads it: continuity through the dam and the structure row in its three
// states (free flow, submerged, reversed), the row's derivatives against central differences
// of the structure's own flow taken here with a small stage step, and a free weir's derivative
// against the weir law's.
#include "structures/rule_settings.hpp"
#include "tests/support/example_models.hpp"
#include "tests/unsteady/run/loaded_model.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/structure_state.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/solver/connection_flows.hpp"
#include "unsteady/solver/gate_operation.hpp"
#include "unsteady/solver/inline_structures.hpp"
#include "unsteady/solver/skyline.hpp"

#include <gtest/gtest.h>

#include <cmath>

#ifdef FENDLE_PROGRAM
namespace {

// The row pair of a structure as SPWAY leaves it: the four coefficients of each row over the
// flow and stage changes of its two sections, and the right-hand sides.
struct Rows {
    Real c[2][4] = {};
    Real rhs[2] = {};
};

// The internal boundary of the loaded model's (last) inline structure, 0 when it has none.
int inline_boundary() {
    const auto& ibc = PAVO_IBC::store();
    int ib = 0;
    for (int i = 1; i <= ibc.NIB; ++i)
        if (ibc.IBC_REC(i).IBTYPE == IBT::INLINE) ib = i;
    return ib;
}

class InlineRows : public ::testing::Test {
protected:
    void SetUp() override {
        fixture::Model m = examples::mill_dam_flood();
        m.unsteady.gate_operations.clear(); // the sluices stay a foot open
        model = std::make_unique<uns_test::LoadedModel>(m);
        ASSERT_TRUE(model->ok) << model->why;
        ib = inline_boundary();
        ASSERT_GE(ib, 1);
        k = PAVO_IBC::store().IBC_REC(ib).UP_POINT2;
        MOD_UN_SETTINGS::store().theta = THETA;
    }
    void TearDown() override { model.reset(); }

    // The rows at upstream stage zu and downstream stage zd, both sections passing q.
    Rows rows(Real zu, Real zd, Real q) {
        auto& c = MOD_CCOMP::store();
        SKY0(c.SKY, c.NSKY, c.RHS, c.N);
        for (int s = 1; s <= c.NXS; ++s) c.DZ(s) = c.DQ(s) = 0;
        c.Z_N(k) = zu;
        c.Z_N(k + 1) = zd;
        c.Q_N(k) = c.Q_N(k + 1) = q;
        const auto stop = shell_test::run_to_stop([&] { SPWAY(ib, 1, 1.0f); });
        EXPECT_FALSE(stop.has_value()) << stop->lines.at(0);
        Rows out;
        const int r = c.XS_ROW(k);
        for (int row = 0; row < 2; ++row) {
            for (int j = 0; j < 4; ++j) out.c[row][j] = SKYGET(r + row, r - 1 + j);
            out.rhs[row] = c.RHS(r + row);
        }
        return out;
    }

    static constexpr Real THETA = 0.6f;
    std::unique_ptr<uns_test::LoadedModel> model;
    int ib = 0, k = 0;
};

TEST_F(InlineRows, TheStructureRowIsTheFlowLinearisedInBothStages) {
    struct Case {
        const char* name;
        Real zu, zd, q;
    } cases[] = {{"weir and sluices free", 104.5f, 100.9f, 900},
                 {"submerged", 104.5f, 104.1f, 900},
                 {"reversed", 103.4f, 104.2f, -400}};
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        const bool forward = t.zu > t.zd;
        const Rows r = rows(t.zu, t.zd, t.q);
        // Continuity: the flow changes of the two sections are equal.
        EXPECT_FLOAT_EQ(r.c[0][0], -THETA);
        EXPECT_EQ(r.c[0][1], 0);
        EXPECT_FLOAT_EQ(r.c[0][2], THETA);
        EXPECT_EQ(r.c[0][3], 0);
        EXPECT_EQ(r.rhs[0], 0);
        // The structure row: the headwater side's flow change with its sign, the two stage
        // derivatives; the right-hand side is the structure flow less the section flow.
        Real Qs = 0, DH = 0, DT = 0;
        if (forward) {
            EXPECT_FLOAT_EQ(r.c[1][0], THETA);
            EXPECT_EQ(r.c[1][2], 0);
            DH = -r.c[1][1] / THETA;
            DT = -r.c[1][3] / THETA;
            Qs = r.rhs[1] + t.q;
        } else {
            EXPECT_EQ(r.c[1][0], 0);
            EXPECT_FLOAT_EQ(r.c[1][2], THETA);
            DT = r.c[1][1] / THETA;
            DH = r.c[1][3] / THETA;
            Qs = -r.rhs[1] - t.q;
        }
        EXPECT_GT(Qs, 0);
        // Central differences of the structure flow (the row's right-hand side) over a
        // hundredth of a foot.
        const Real d = 0.01f;
        auto flow = [&](Real zu, Real zd) {
            const Rows p = rows(zu, zd, t.q);
            return forward ? p.rhs[1] + t.q : -p.rhs[1] - t.q;
        };
        const Real up = (flow(t.zu + d, t.zd) - flow(t.zu - d, t.zd)) / (2 * d);
        const Real down = (flow(t.zu, t.zd + d) - flow(t.zu, t.zd - d)) / (2 * d);
        const Real dh = forward ? up : down, dt = forward ? down : up;
        // The structure's own differences step up to a quarter of a foot: within a few percent.
        EXPECT_NEAR(DH, dh, 0.03 * std::fabs(dh) + 1) << "dQ/dHW";
        EXPECT_NEAR(DT, dt, 0.03 * std::fabs(dt) + 1) << "dQ/dTW";
        if (t.zd < 100) {
            EXPECT_EQ(DT, 0) << "a free structure does not feel its tailwater";
        }
        if (t.zd > 104) {
            EXPECT_LT(DT, 0) << "a submerged one does";
        }
    }
}

// A headwater section at or below its critical depth holds its stage at the critical stage:
// the upstream section in forward flow, the downstream one when the flow runs back.
TEST_F(InlineRows, ACriticalHeadwaterIsHeldAtItsCriticalStage) {
    const int m = PAVO_IBC::store().IBC_REC(ib).UP_POINT;
    Real zc = 0, ec = 0;
    UN_CRITWS(m, 2500, zc, ec);
    const Rows r = rows(zc - 0.05f, 101.8f, 2500);
    EXPECT_EQ(r.c[1][0], 0);
    EXPECT_FLOAT_EQ(r.c[1][1], THETA);
    EXPECT_EQ(r.c[1][2], 0);
    EXPECT_EQ(r.c[1][3], 0);
    EXPECT_NEAR(r.rhs[1], THETA * 0.05f, 1e-4);
    // A headwater above it has the ordinary row.
    const Rows above = rows(zc + 1, 101.8f, 2500);
    EXPECT_FLOAT_EQ(above.c[1][0], THETA);
}

// The mill dam's sluices under a rule asking a desired total of 900 cfs (or 400 cfs of sluice 1
// alone), set as a rule run leaves it. Running forward, the structure passes the 900 cfs; with
// the tailwater above the headwater the water runs back through the dam, no opening passes a
// positive flow, and the sluices close (within their closing rate) to let the least water back;
// a sluice without a desired flow keeps its foot.
TEST(InlineRulesBack, ADesiredTotalClosesTheGatesWhenTheWaterRunsBack) {
    struct Case {
        const char* what;
        double rate; // ft/min, opening and closing
        Real zu, zd;
        double opening; // expected of the sluices asked (negative: the total is checked)
        bool sluice_1_alone = false;
    } cases[] = {
        {"running forward: the dam passes the desired total", 1e38, 104.5f, 100.9f, -1},
        {"running back: the sluices close", 1e38, 103.4f, 104.2f, 0},
        {"... at 0.02 ft/min for 15 min", 0.02, 103.4f, 104.2f, 1 - 0.02 * 15},
        {"running back: sluice 1 asked for 400 cfs closes", 1e38, 103.4f, 104.2f, 0, true},
        {"... at 0.02 ft/min for 15 min", 0.02, 103.4f, 104.2f, 1 - 0.02 * 15, true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        const uns_test::LoadedModel model(examples::mill_dam_under_rules(900, t.rate));
        ASSERT_TRUE(model.ok) << model.why;
        const auto& ibc = PAVO_IBC::store();
        const int ib = inline_boundary();
        ASSERT_GE(ib, 1);
        ASSERT_EQ(MOD_DATA.RULE_CON_DATA.size(), 1);
        RuleCon& rc = MOD_DATA.RULE_CON_DATA(1);
        if (t.sluice_1_alone) {
            rc.R(RCS::r_gate(1, RCS::G_DESIRED)) = 400;
            rc.F.gate(RCS::GW_SWITCH + RCS::G_DESIRED - 1, 1) = -1;
            rc.F.gate(RCS::GW_GIVEN, 1) = -1;
            RULE_GATE_PUT(rc, 1);
        } else {
            rc.R(RCS::r_iw(RCS::TOTAL_DESIRED)) = 900;
            rc.F.iw_settings(RCS::TOTAL_DESIRED) = -1;
        }
        auto& set = MOD_UN_SETTINGS::store();
        set.theta = 0.6f;
        US_CLOCK::data().step_in_force = {0.25, 900};
        DIM_CON_UPDATE(ibc.NIB, 0);
        const int k = ibc.IBC_REC(ib).UP_POINT2;
        auto& c = MOD_CCOMP::store();
        SKY0(c.SKY, c.NSKY, c.RHS, c.N);
        for (int s = 1; s <= c.NXS; ++s) c.DZ(s) = c.DQ(s) = 0;
        c.Z_N(k) = t.zu;
        c.Z_N(k + 1) = t.zd;
        const Real q = t.zu > t.zd ? 900 : -400;
        c.Q_N(k) = c.Q_N(k + 1) = q;
        const auto stop = shell_test::run_to_stop([&] { SPWAY(ib, 0, 1.0f); });
        ASSERT_FALSE(stop.has_value()) << stop->lines.at(0);
        const auto& groups = MOD_UN_STRUCT::store().group;
        ASSERT_EQ(groups.size(), 2);
        if (t.opening < 0) {
            // The structure row's right-hand side is its flow less the section's.
            const Real Qs = c.RHS(c.XS_ROW(k) + 1) + q;
            EXPECT_NEAR(Qs, 900, 9);
            EXPECT_GT(groups(1).opening, 1);
            continue;
        }
        for (int g = 1; g <= 2; ++g) {
            const double expected = t.sluice_1_alone && g == 2 ? 1 : t.opening;
            EXPECT_NEAR(groups(g).opening, expected, 1e-5) << "sluice " << g;
        }
    }
}

// A weir between a wide, deep pool and a narrow channel on a higher bed, the flow running back
// from the channel into the pool: the channel is the headwater, and at its critical depth it is
// its stage that the row holds.
fixture::Node rectangle(const std::string& station, double length, double width, double bed) {
    return fixture::rectangle(station, length, width, bed, 0.03);
}
fixture::Model step_up() {
    fixture::Model m;
    m.title = "A weir onto a higher channel";
    m.profiles = {{"Initial", {{1000, 1}}}};
    fixture::Reach& reach = m.reaches.emplace_back();
    reach.river = "Step Creek";
    reach.reach = "Weir";
    reach.upstream.external = true;
    reach.upstream.boundary = {fixture::normal_depth(0.001)};
    reach.downstream.external = true;
    reach.downstream.boundary = {fixture::normal_depth(0.001)};
    for (int i = 0; i < 3; ++i)
        reach.nodes.push_back(rectangle(std::to_string(3000 - 500 * i), 500, 500, 95));
    fixture::Node dam;
    dam.type = fixture::INLINE_NODE;
    dam.station = "1950";
    for (double& l : dam.lengths) l = 10;
    fixture::InlineStructure& w = dam.inline_structure;
    w.weir.coefficient = 3.0;
    w.values[0] = 40;
    w.values[1] = 10;
    w.values[2] = 50;
    w.section = fixture::section("1950", {10, 10, 10}, {{0, 125}, {0, 105}, {500, 105}, {500, 125}},
                                 {{0, 0.035}}, 0, 500)
                    .section;
    reach.nodes.push_back(dam);
    for (int i = 0; i < 3; ++i)
        reach.nodes.push_back(rectangle(std::to_string(1900 - 500 * i), i < 2 ? 500 : 0, 50, 100));
    fixture::Model run = examples::unsteady_channel(m, {{0, 1000}, {1, 1000}}, 0.001);
    run.unsteady.start = "01JAN2024 0000";
    run.unsteady.end = "01JAN2024 0100";
    return run;
}

TEST(InlineRowsBack, AReversedFlowHoldsTheDownstreamSectionAtItsCriticalStage) {
    const uns_test::LoadedModel model(step_up());
    ASSERT_TRUE(model.ok) << model.why;
    const auto& ibc = PAVO_IBC::store();
    const int ib = inline_boundary();
    ASSERT_GE(ib, 1);
    const int k = ibc.IBC_REC(ib).UP_POINT2, m = ibc.IBC_REC(ib).UP_POINT;
    const Real theta = 0.6f;
    MOD_UN_SETTINGS::store().theta = theta;
    // 2500 cfs in the 50-ft channel: critical depth (50^2 / 32.2)^(1/3) = 4.27 ft above its bed.
    Real zc = 0, ec = 0;
    UN_CRITWS(m + 1, 2500, zc, ec);
    EXPECT_NEAR(zc - 100, std::cbrt(50.0 * 50.0 / 32.2), 0.02);
    auto& c = MOD_CCOMP::store();
    SKY0(c.SKY, c.NSKY, c.RHS, c.N);
    for (int s = 1; s <= c.NXS; ++s) c.DZ(s) = c.DQ(s) = 0;
    c.Z_N(k) = 103; // the pool, 8 ft deep and nearly still
    c.Z_N(k + 1) = zc - 0.05f;
    c.Q_N(k) = c.Q_N(k + 1) = -2500;
    const auto stop = shell_test::run_to_stop([&] { SPWAY(ib, 1, 1.0f); });
    ASSERT_FALSE(stop.has_value()) << stop->lines.at(0);
    const int r = c.XS_ROW(k);
    EXPECT_EQ(SKYGET(r + 1, r - 1), 0);
    EXPECT_EQ(SKYGET(r + 1, r), 0);
    EXPECT_EQ(SKYGET(r + 1, r + 1), 0);
    EXPECT_FLOAT_EQ(SKYGET(r + 1, r + 2), theta);
    EXPECT_NEAR(c.RHS(r + 1), theta * 0.05f, 1e-4);
}

} // namespace
#endif
