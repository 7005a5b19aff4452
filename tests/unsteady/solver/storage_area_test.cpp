// Storage areas and pass-through boundaries in the network: a reach filling a storage area of
// constant plan area gains exactly the volume that flowed in; storage volumes from a plan area
// and from an elevation-volume table; connections between storage areas; a pass-through
// boundary holds equal flow and stage across its pair.
#include "reach_fixture.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/model/pump_fields.hpp"
#include "shell/stop_capture.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/solver/storage_areas.hpp"
#include "unsteady/solver/structure_rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace {

using reach_test::Channel;

class StorageAreas : public ::testing::Test {
protected:
    void TearDown() override { reach_test::reset_all(); }
};

// A reach of 3 sections ending in storage area 1 (plan area P, bottom zmin), still at `pool`.
void build_reach_into_storage(const Channel& c, double q, double pool, double P, double zmin) {
    reach_test::build(c, q);
    const int n = c.sections;
    STORAGE_ALLOC(1);
    auto& st = MOD_STORAGE::store();
    st.NSA = 1;
    st.SA_AREA(1) = static_cast<R4>(P);
    st.SA_ZMIN(1) = static_cast<R4>(zmin);
    st.SA_NCON(1) = 1;
    st.SA_CONPT(1, 1) = n; // the reach's last section flows in
    st.SA_KIND(1) = "S";
    st.SA_NAME(1) = "Pond";
    st.SA_Z_N8(1) = pool;
    st.SA_Z_N(1) = static_cast<R4>(pool);
    auto& cb = MOD_CBND::store();
    cb.IDSTYP(1) = 7;
    cb.ICS_DS(1, 1) = 1;
    auto& b = MOD_UN_BND::store().reach(1);
    b.ds_outside = false;
    b.normal_depth = false;
    b.ds_storage = true;

    sky_test::Entries e{{1, 1},
                        {1, 2},
                        {2 * n, 2 * n},
                        {2 * n, 2 * n + 1},
                        {2 * n + 1, 2 * n - 1},
                        {2 * n + 1, 2 * n + 1}};
    for (int k = 1; k < n; ++k)
        for (int row = 2 * k; row <= 2 * k + 1; ++row)
            for (int col = 2 * k - 1; col <= 2 * k + 2; ++col) e.insert({row, col});
    auto labels = MOD_CCOMP::store().label;
    sky_test::build_profile(2 * n + 1, e, 2, n, 1);
    auto& m = MOD_CCOMP::store();
    m.label = labels;
    for (int k = 1; k <= n; ++k) m.XS_ROW(k) = 2 * k;
    m.SA_ROW(1) = 2 * n + 1;
    for (int k = 1; k <= n; ++k) {
        m.Z_N8(k) = pool;
        m.Z_N(k) = static_cast<Real>(pool);
        m.Q_N(k) = 0;
    }
}

TEST_F(StorageAreas, ReachFillingAPondGainsTheVolumeThatFlowedIn) {
    Channel c;
    c.sections = 3;
    const double q = 200, pool = c.bed_up + 2, P = 2e5;
    build_reach_into_storage(c, q, pool, P, c.bed_up - 5);
    MOD_UN_SETTINGS::store().z_tolerance = 1e-5f;
    MOD_UN_SETTINGS::store().sa_z_tolerance = 1e-5f;
    MOD_UN_SETTINGS::store().q_tolerance = 1e-3f;
    const double dt = step_in_force().seconds;
    const int steps = 12;
    for (int s = 0; s < steps; ++s) ASSERT_TRUE(reach_test::step(static_cast<float>(s)).converged);
    const auto& m = MOD_CCOMP::store();
    const auto& st = MOD_STORAGE::store();
    double reach_gain = 0;
    for (int k = 1; k < c.sections; ++k)
        reach_gain += c.spacing / 2 * c.width * ((m.Z_N8(k) - pool) + (m.Z_N8(k + 1) - pool));
    const double pond_gain = P * (st.SA_Z_N8(1) - pool);
    const double inflow = q * dt * steps; // THETA 1: the step's flow is the end-of-step flow
    EXPECT_GT(pond_gain, 0.5 * inflow);
    EXPECT_NEAR(reach_gain + pond_gain, inflow, 2e-3 * inflow);
    // the last section's stage follows the pond
    EXPECT_NEAR(m.Z_N(c.sections), st.SA_Z_N(1), 1e-3);
    EXPECT_NEAR(st.SA_VOLUME(1), P * (st.SA_Z_N(1) - (c.bed_up - 5)), 1.0);
}

TEST_F(StorageAreas, VolumeFromPlanAreaOrElevationVolumeTable) {
    reach_test::reset_all();
    STORAGE_ALLOC(2);
    auto& st = MOD_STORAGE::store();
    st.NSA = 2;
    st.SA_AREA(1) = 1000;
    st.SA_ZMIN(1) = 10;
    Real area = 0;
    EXPECT_FLOAT_EQ(SAVOL_AREA(1, 12.5f, area), 2500.0f);
    EXPECT_FLOAT_EQ(area, 1000.0f);
    EXPECT_EQ(SAVOL_AREA(1, 9.0f, area), 0.0f);
    // table: 0 at 10, 1000 at 11, 5000 at 12
    st.SA_AREA(2) = 0;
    st.SA_NP(2) = 3;
    const float z[] = {10, 11, 12}, v[] = {0, 1000, 5000};
    for (int i = 1; i <= 3; ++i) {
        st.SA_ELEV(i, 2) = z[i - 1];
        st.SA_VOL(i, 2) = v[i - 1];
    }
    EXPECT_FLOAT_EQ(SAVOL_AREA(2, 11.5f, area), 3000.0f);
    EXPECT_FLOAT_EQ(area, 4000.0f);
    EXPECT_FLOAT_EQ(SAVOL_AREA(2, 12.5f, area), 7000.0f); // extrapolated
    EXPECT_EQ(SAVOL_AREA(2, 9.0f, area), 0.0f);           // never negative
}

// Where an area's table runs out of water: the stage at which its interpolated volume, never
// negative, reaches 0 (the table's volumes in cubic feet).
TEST_F(StorageAreas, TheBottomOfATableIsWhereItsVolumeReachesNothing) {
    constexpr double NONE = -std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double plan_area;
        std::vector<std::pair<float, float>> table; // elevation, volume
        double bottom;
    };
    const Case cases[] = {
        {"empty at its first point", 0, {{95, 0}, {100, 5000}}, 95},
        {"water at its first point", 0, {{95, 1000}, {100, 6000}}, 94},
        {"empty first points", 0, {{90, 0}, {93, 0}, {95, 2000}, {99, 9000}}, 93},
        {"first point empty, the next too", 0, {{90, 0}, {94, 0}}, NONE},
        {"level first interval with water", 0, {{95, 500}, {96, 500}, {99, 900}}, NONE},
        {"a single point", 0, {{95, 0}}, NONE},
        {"a constant plan area", 1000, {{95, 0}, {100, 5000}}, NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reach_test::reset_all();
        STORAGE_ALLOC(1);
        auto& st = MOD_STORAGE::store();
        st.NSA = 1;
        st.SA_AREA(1) = static_cast<R4>(c.plan_area);
        st.SA_NP(1) = static_cast<int>(c.table.size());
        for (std::size_t i = 0; i < c.table.size(); ++i) {
            st.SA_ELEV(int(i) + 1, 1) = c.table[i].first;
            st.SA_VOL(int(i) + 1, 1) = c.table[i].second;
        }
        const double bottom = SA_CURVE_BOTTOM(1);
        EXPECT_DOUBLE_EQ(bottom, c.bottom);
        if (std::isfinite(bottom) && c.plan_area <= 0) {
            Real area = 0;
            EXPECT_EQ(SAVOL_AREA(1, Real(bottom), area), Real(0));
            EXPECT_GT(SAVOL_AREA(1, Real(bottom + 0.01), area), Real(0));
        }
    }
}

// A table that starts with a level run holding no water (90 ft and 93 ft at 0) gives the area
// the same volume, surface and stored water at every stage as the table starting where its
// water begins: below the bottom the surface is the first wet interval's 1000 sq ft, never the
// 0 of the empty run, which would leave the area's stage free in its continuity row.
TEST_F(StorageAreas, AnEmptyLevelRunBelowATablesWaterChangesNothing) {
    reach_test::reset_all();
    STORAGE_ALLOC(2);
    auto& st = MOD_STORAGE::store();
    st.NSA = 2;
    const std::vector<std::pair<float, float>> tables[] = {
        {{90, 0}, {93, 0}, {95, 2000}, {99, 9000}}, {{93, 0}, {95, 2000}, {99, 9000}}};
    for (int s = 1; s <= 2; ++s) {
        const auto& t = tables[s - 1];
        st.SA_NP(s) = static_cast<int>(t.size());
        for (std::size_t i = 0; i < t.size(); ++i) {
            st.SA_ELEV(int(i) + 1, s) = t[i].first;
            st.SA_VOL(int(i) + 1, s) = t[i].second;
        }
    }
    for (const float z : {88.0f, 91.5f, 92.9f, 93.0f, 94.0f, 96.0f, 101.0f}) {
        SCOPED_TRACE(z);
        Real a1 = 0, a2 = 0;
        const Real v1 = SAVOL_AREA(1, z, a1), v2 = SAVOL_AREA(2, z, a2);
        EXPECT_EQ(v1, v2);
        EXPECT_EQ(a1, a2);
        EXPECT_GT(a1, Real(0));
        if (z <= 93.0f) {
            EXPECT_FLOAT_EQ(a1, 1000.0f);
        }
        for (const float dz : {-2.5f, -0.5f, 0.5f, 2.5f})
            EXPECT_EQ(SA_STORED(1, z, dz, a1), SA_STORED(2, z, dz, a2)) << "change " << dz;
    }
}

// What a step stores in an area whose surface area changes at the breaks of its table: the
// table's volume between the two stages, so that no water is made or lost where a stage
// crosses a break. Table: 0 at 10, 1000 at 11, 5000 at 12, 25000 at 14 (areas 1000, 4000 and
// 10000).
TEST_F(StorageAreas, WaterStoredAcrossBreaksOfTheTableIsTheTablesVolume) {
    reach_test::reset_all();
    STORAGE_ALLOC(1);
    auto& st = MOD_STORAGE::store();
    st.NSA = 1;
    st.SA_NP(1) = 4;
    const float z[] = {10, 11, 12, 14}, v[] = {0, 1000, 5000, 25000};
    for (int i = 1; i <= 4; ++i) {
        st.SA_ELEV(i, 1) = z[i - 1];
        st.SA_VOL(i, 1) = v[i - 1];
    }
    struct Case {
        const char* what;
        float from, change, area, stored;
    };
    const Case cases[] = {
        {"within a segment: the area times the change", 11.2f, 0.5f, 4000, 2000},
        {"up across one break", 10.5f, 1.0f, 4000, 3000 - 500},
        {"up across two breaks", 10.5f, 2.5f, 10000, 15000 - 500},
        {"down across one break", 12.5f, -1.0f, 4000, 3000 - 10000},
        {"down across two breaks, below the table", 12.5f, -3.0f, 1000, -500 - 10000},
        {"below the table, along its first segment", 9.5f, 1.0f, 1000, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(SA_STORED(1, c.from, c.change, c.area), c.stored, 0.01);
    }
    // A constant plan area stores the area times the change.
    st.SA_AREA(1) = 2000;
    EXPECT_FLOAT_EQ(SA_STORED(1, 10.5f, 2.0f, 2000), 4000);
}

TEST_F(StorageAreas, ConnectionFlowEntersBothRows) {
    reach_test::reset_all();
    sky_test::Entries e{{1, 1}, {1, 2}, {2, 1}, {2, 2}};
    sky_test::build_profile(2, e, 1, 0, 2);
    auto& m = MOD_CCOMP::store();
    m.SA_ROW(1) = 1;
    m.SA_ROW(2) = 2;
    MOD_UN_SETTINGS::store().theta = 0.5f;
    SACON(1, 2, 10, 4, -3);
    EXPECT_FLOAT_EQ(m.RHS(1), -10.0f);
    EXPECT_FLOAT_EQ(m.RHS(2), 10.0f);
    EXPECT_FLOAT_EQ(SKYGET(1, 1), 2.0f);
    EXPECT_FLOAT_EQ(SKYGET(1, 2), -1.5f);
    EXPECT_FLOAT_EQ(SKYGET(2, 1), -2.0f);
    EXPECT_FLOAT_EQ(SKYGET(2, 2), 1.5f);
}

// Five sections at the flow q with a type-10 boundary between sections 3 and 4 (node 40).
Channel channel_with_boundary(double q) {
    Channel c;
    c.sections = 5;
    reach_test::build(c, q);
    ALLOC_IBC(1, 0);
    auto& ib = PAVO_IBC::store();
    ib.NIB = 1;
    ib.IBC_REC(1).IBTYPE = IBT::FLOW_BOUNDARY;
    ib.IBC_REC(1).UP_POINT2 = 3;
    ib.IBC_REC(1).NODE = 40;
    ib.IBC_REC(1).RIVER = "Test River";
    return c;
}

TEST_F(StorageAreas, PassThroughBoundaryHoldsEqualFlowAndStage) {
    const double q = 500;
    const Channel c = channel_with_boundary(q);
    const double yn = reach_test::normal_depth(c, q);
    reach_test::set_state(c, yn + 1, q);
    MOD_UN_SETTINGS::store().theta = 0.6f;
    for (int s = 0; s < 60; ++s) reach_test::step(static_cast<float>(s));
    const auto& m = MOD_CCOMP::store();
    EXPECT_NEAR(m.Z_N(3), m.Z_N(4), 1e-3);
    EXPECT_NEAR(m.Q_N(3), m.Q_N(4), 0.1);
    EXPECT_NEAR(m.Q_N(1), q, 0.5);
    // the other pairs still follow the reach equations: normal depth at the downstream end
    EXPECT_NEAR(m.Z_N(5) - reach_test::bed(c, 5), yn, 0.01);
}

// An observed boundary at the pair (3, 4): its hydrograph's stage, flow or both are held at the
// end of every step exactly, also with a theta below 1, and the rows it does not replace still
// hold (flow continuity across the pair for a stage series).
TEST_F(StorageAreas, ObservedBoundaryHoldsItsSeriesExactly) {
    enum Kind { STAGE, FLOW, BOTH };
    for (const Kind kind : {STAGE, FLOW, BOTH}) {
        SCOPED_TRACE(int(kind));
        const double q = 500;
        const Channel c = channel_with_boundary(q);
        MOD_UN_DATA.kib.assign(1, HydroRecord{});
        HydroRecord& h = MOD_UN_DATA.kib(1);
        h.node = 40;
        h.apply_stage = kind != FLOW;
        h.apply_flow = kind != STAGE;
        const double yn = reach_test::normal_depth(c, q);
        h.cur_stage = static_cast<R4>(reach_test::bed(c, 3) + yn + 0.3);
        h.cur_flow = 450;
        reach_test::set_state(c, yn, q);
        MOD_UN_SETTINGS::store().theta = 0.6f;
        for (int s = 0; s < 5; ++s) {
            reach_test::step(static_cast<float>(s));
            const auto& m = MOD_CCOMP::store();
            if (kind != FLOW) {
                EXPECT_NEAR(m.Z_N(3), h.cur_stage, 1e-4) << s;
            }
            if (kind == STAGE) {
                EXPECT_NEAR(m.Q_N(3), m.Q_N(4), 1e-3) << s;
            }
            if (kind != STAGE) {
                EXPECT_NEAR(m.Q_N(4), 450, 1e-3) << s;
            }
            if (kind == FLOW) {
                EXPECT_NEAR(m.Q_N(3), 450, 1e-3) << s;
            }
        }
        // The pass-through rows come back when the hydrograph applies nothing.
        h.apply_stage = h.apply_flow = false;
        for (int s = 5; s < 60; ++s) reach_test::step(static_cast<float>(s));
        EXPECT_NEAR(MOD_CCOMP::store().Z_N(3), MOD_CCOMP::store().Z_N(4), 1e-3);
    }
    MOD_UN_DATA.kib.assign(0, HydroRecord{});
}

TEST_F(StorageAreas, StructureKindsNotBuiltStopTheRunByName) {
    Channel c;
    c.sections = 3;
    reach_test::build(c, 100);
    ALLOC_IBC(1, 0);
    auto& ib = PAVO_IBC::store();
    ib.NIB = 1;
    reach_test::set_state(c, 2, 100);
    // A lateral structure whose node the model does not have is named.
    ib.IBC_REC(1).IBTYPE = IBT::LATERAL;
    ib.IBC_REC(1).NODE = 0;
    const auto lateral = shell_test::fatal_lines([] { BUILD_MATRIX(0, 0, 0); });
    ASSERT_FALSE(lateral.empty());
    EXPECT_EQ(lateral[0], "The lateral structure at node 0 has no structure record") << lateral[0];
    // A culvert crossing from a storage area to a cross section would pass nothing: named.
    ib.IBC_REC(1).IBTYPE = IBT::SA_CONNECTION;
    ib.IBC_REC(1).NODE_TYPE = NT::CONN_CULVERT;
    ib.IBC_REC(1).NAME = "Outlet";
    ib.IBC_REC(1).STRUCT = 1;
    MOD_DATA.CLV_GRP_DATA.assign(1, ClvGrpRecord{});
    MOD_DATA.CLV_GRP_DATA(1).F.conn.W(CONN::US_SWITCH) = L4(true).word;
    const auto crossing = shell_test::fatal_lines([] { BUILD_MATRIX(0, 0, 0); });
    ASSERT_EQ(crossing.size(), 2u);
    EXPECT_EQ(crossing[0], "The culvert crossing Outlet joins a storage area to a cross section:");
    EXPECT_EQ(crossing[1], "the unsteady network solver cannot yet assemble such a connection");
    // Naming a culvert record the model does not hold.
    ib.IBC_REC(1).STRUCT = 2;
    const auto missing = shell_test::fatal_lines([] { BUILD_MATRIX(0, 0, 0); });
    ASSERT_FALSE(missing.empty());
    EXPECT_EQ(missing[0],
              "The storage-area connection Outlet names culvert record 2, which the model does "
              "not hold");
    MOD_DATA.CLV_GRP_DATA.clear();
}

} // namespace

namespace {

TEST_F(StorageAreas, FlowSplitDiversionTopsUpTheBranch) {
    // sections 1, 2 (giving segment c = 1), 3 (branch a), 4 (receiving segment b = 4)
    reach_test::reset_all();
    sky_test::Entries e;
    for (int i = 1; i <= 10; ++i)
        for (int j = 1; j <= 10; ++j) e.insert({i, j});
    sky_test::build_profile(10, e, 2, 5, 0);
    auto& m = MOD_CCOMP::store();
    for (int k = 1; k <= 5; ++k) {
        m.XS_ROW(k) = 2 * k;
        m.DXE(k) = 100;
    }
    m.Q_N(1) = 900;
    m.Q_N(3) = 100;
    MOD_UN_SETTINGS::store().theta = 1;
    ALLOC_IBC(1, 0);
    auto& r = PAVO_IBC::store().IBC_REC(1);
    r.IBTYPE = IBT::FLOW_SPLIT;
    r.UP_POINT2 = 1;
    r.DOWN_POINT = 3;
    r.RECEIVER = 4;
    const R4 f = 0.3f;
    std::memcpy(&r.EXTRA, &f, sizeof f);
    OLD_RIVER_DIV(1);
    // the branch needs 0.3 (100 + 900) = 300: 200 move from segment 1 to segment 4
    EXPECT_FLOAT_EQ(m.RHS(2), -200.0f / 100);
    EXPECT_FLOAT_EQ(m.RHS(8), 200.0f / 100);
    EXPECT_FLOAT_EQ(SKYGET(2, 1), 0.3f / 100);
    EXPECT_FLOAT_EQ(SKYGET(2, 5), -0.7f / 100);
    EXPECT_FLOAT_EQ(SKYGET(8, 1), -0.3f / 100);
    EXPECT_FLOAT_EQ(SKYGET(8, 5), 0.7f / 100);
    // a branch that already carries its share takes nothing
    m.Q_N(3) = 500;
    m.RHS.fill(0);
    OLD_RIVER_DIV(1);
    EXPECT_EQ(m.RHS(2), 0.0f);
    EXPECT_EQ(m.RHS(8), 0.0f);
}

} // namespace

namespace {

TEST_F(StorageAreas, PumpStationMovesItsFlowBetweenRows) {
    Channel c;
    c.sections = 5;
    reach_test::build(c, 100);
    reach_test::set_state(c, 2.0, 100);
    auto& m = MOD_CCOMP::store();
    for (int k = 1; k <= c.sections; ++k) m.DXE(k) = static_cast<Real>(c.spacing);
    // model nodes 1..5 are the sections
    ALLOC_NODE2ICS(5);
    for (int k = 1; k <= 5; ++k) MOD_KIRO::store().NODE_XS(k) = k;
    // one station of one group always running one pump: 300 cfs at no head, 100 at 50 ft
    MOD_DATA.PUMP_DATA.assign(1, PumpRecord{});
    PumpRecord& p = MOD_DATA.PUMP_DATA(1);
    p.F.n_group = 1;
    p.F.group(1).n_pump = 1;
    p.F.group(1).column = 1;
    p.F.group(1).profile_switch = true;
    p.F.group(1).n_curve = 2;
    p.F.group(1).head(1) = 0;
    p.F.group(1).flow(1) = 300;
    p.F.group(1).head(2) = 50;
    p.F.group(1).flow(2) = 100;
    p.W(PUMP_POS::W_REF) = 4;     // intake at node 4
    p.W(PUMP_POS::W_REF + 1) = 2; // delivery upstream at node 2
    p.R(PUMP_POS::fraction(1)) = 1;
    p.R(PUMP_POS::fraction(2)) = 1;
    p.R(PUMP_POS::R_MIN_STAGE) = -UNSET;
    MOD_PROFILE.pump.resize(1, 1);
    MOD_PROFILE.pump_int.resize(1, 1);
    MOD_PROFILE.pump_int(1, 1) = 1;
    MOD_DATA.cur_prof = 1;
    MOD_PUMP.rec.assign(1, PumpWork{});
    MOD_TOV_ALLOC(1, 0, 0, 0, 1);
    ALLOC_IBC(1, 0);
    auto& r = PAVO_IBC::store().IBC_REC(1);
    r.IBTYPE = IBT::PUMP;
    r.STRUCT = 1;
    r.UP_POINT2 = 4;
    r.RECEIVER = 2;
    PAVO_IBC::store().NIB = 1;

    // The first assembly of a step switches the pumps.
    SET_ITER(0);
    PAVO_IBC::store().NIB = 0;
    BUILD_MATRIX(0, 0, 0);
    const Real take0 = m.RHS(m.XS_ROW(4)), give0 = m.RHS(m.XS_ROW(2));
    PAVO_IBC::store().NIB = 1;
    BUILD_MATRIX(0, 0, 0);
    const double dtake = (m.RHS(m.XS_ROW(4)) - take0) * c.spacing;
    const double dgive = (m.RHS(m.XS_ROW(2)) - give0) * c.spacing;
    // the head is the rise from intake to delivery: the pump curve's flow at it
    const double head = m.Z_N(2) - m.Z_N(4);
    EXPECT_NEAR(head, 1.0, 1e-4);
    EXPECT_NEAR(-dtake, 300 - 4 * head, 0.05);
    EXPECT_NEAR(dgive, -dtake, 1e-3 * std::fabs(dtake));
    MOD_DATA.PUMP_DATA.clear();
    MOD_PUMP.rec.clear();
}

} // namespace

namespace {

TEST_F(StorageAreas, DirectConnectionFillsTheStorageAreaToTheReachStage) {
    reach_test::reset_all();
    // sections 1, 2 of a pair (rows 2, 3 with columns 1-4) and storage area 1 on row 5
    sky_test::Entries e;
    for (int i = 1; i <= 5; ++i)
        for (int j = 1; j <= 5; ++j) e.insert({i, j});
    sky_test::build_profile(5, e, 2, 2, 1);
    auto& m = MOD_CCOMP::store();
    m.XS_ROW(1) = 2;
    m.XS_ROW(2) = 4;
    m.SA_ROW(1) = 5;
    m.DXE(1) = 200;
    m.Z_N(1) = 103;
    m.Z_N(2) = 101; // reach stage 102
    STORAGE_ALLOC(1);
    auto& st = MOD_STORAGE::store();
    st.NSA = 1;
    st.SA_AREA(1) = 5000;
    st.SA_ZMIN(1) = 100;
    st.SA_Z_N(1) = 101;
    auto& set = MOD_UN_SETTINGS::store();
    set.theta = 1;
    US_CLOCK::data().step_in_force = {100.0 / 3600, 100};
    ALLOC_IBC(1, 0);
    auto& r = PAVO_IBC::store().IBC_REC(1);
    r.IBTYPE = IBT::DIRECT_SA;
    r.UP_POINT2 = 1;
    r.RECEIVER = -1;
    const R4 w = 0.5f;
    std::memcpy(&r.EXTRA, &w, sizeof w);
    m.RHS(5) = 10; // what the storage row holds already
    SA_DIRECT_CON(1);
    // E = w ((102 - 101) 5000 / 100 - 10) = 20; c = w 5000 / 100 = 25
    EXPECT_FLOAT_EQ(m.RHS(2), -20.0f / 200);
    EXPECT_FLOAT_EQ(SKYGET(2, 2), 12.5f / 200);
    EXPECT_FLOAT_EQ(SKYGET(2, 4), 12.5f / 200);
    EXPECT_FLOAT_EQ(m.RHS(5), 30.0f);
    EXPECT_FLOAT_EQ(SKYGET(5, 2), -12.5f);
    EXPECT_FLOAT_EQ(SKYGET(5, 4), -12.5f);
    // both stages at or below the bottom: nothing
    m.Z_N(1) = m.Z_N(2) = 99;
    st.SA_Z_N(1) = 100;
    m.RHS.fill(0);
    SA_DIRECT_CON(1);
    EXPECT_EQ(m.RHS(5), 0.0f);
    EXPECT_EQ(m.RHS(2), 0.0f);
}

} // namespace
