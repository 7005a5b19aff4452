// Storage-area results: volume and surface area from the plan area or from the
// elevation-volume curve, the connection flows and their totals, the time-series record.
#include "results_fixture.hpp"

#include "results/storage_areas.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace rtest;

namespace {

// A curve of cube roots of the given volumes, as the input reader keeps it.
StoRecord with_curve(const std::vector<double>& elev, const std::vector<double>& volume) {
    StoRecord s;
    const int n = static_cast<int>(elev.size());
    s.W(STO::W_NPT) = n;
    s.W(STO::W_CURVE) = -1;
    for (int i = 0; i < n; ++i) {
        s.R(STO::R_ELEV + i) = static_cast<Real>(elev[static_cast<std::size_t>(i)]);
        s.R(STO::R_VOLUME + i) = static_cast<Real>(std::cbrt(volume[static_cast<std::size_t>(i)]));
    }
    return s;
}

// Volume of the curve at z computed here: the cube root interpolated linearly (extended along
// the end segments), cubed.
double curve_volume(const std::vector<double>& e, const std::vector<double>& v, double z) {
    std::size_t k = 1;
    while (k + 1 < e.size() && z > e[k]) ++k;
    const double c0 = std::cbrt(v[k - 1]), c1 = std::cbrt(v[k]);
    const double c = c0 + (c1 - c0) * (z - e[k - 1]) / (e[k] - e[k - 1]);
    return c * c * c;
}

} // namespace

TEST(StorageAreas, VolumeWithoutACurve) {
    StoRecord s;
    s.R(STO_OUT::AREA) = 25;
    s.R(STO_OUT::BOTTOM) = 90;
    s.R(STO_OUT::WSEL) = 90;
    STORE_VOL_AREA(s);
    EXPECT_EQ(s.R(STO_OUT::VOLUME), 0);
    s.R(STO_OUT::WSEL) = 94;
    STORE_VOL_AREA(s);
    EXPECT_EQ(s.R(STO_OUT::VOLUME), 100);
    EXPECT_EQ(s.R(STO_OUT::AREA), 25);
}

TEST(StorageAreas, CurveAreaIsTheDerivativeOfTheVolume) {
    const std::vector<double> e = {100, 102, 105, 110};
    const std::vector<double> v = {0, 1000, 8000, 27000};
    // Below the curve, on each segment, at the points and above the curve.
    for (double z : {99.0, 100.0, 100.5, 101.0, 102.0, 103.7, 105.0, 108.0, 110.0, 112.0}) {
        SCOPED_TRACE(z);
        StoRecord s = with_curve(e, v);
        s.R(STO_OUT::WSEL) = static_cast<Real>(z);
        STORE_VOL_AREA(s);
        const double volume = curve_volume(e, v, z);
        EXPECT_NEAR(s.R(STO_OUT::VOLUME), volume, 1e-4 * std::max(1.0, volume));
        ASSERT_TRUE(std::isfinite(double(s.R(STO_OUT::AREA))));
        // The numerical derivative on the side of the segment the interpolation uses: at a
        // curve point the segment that ends there, at the first point the first segment.
        const double h = 1e-3;
        bool at_later_point = false;
        for (std::size_t i = 1; i < e.size(); ++i) at_later_point |= z == e[i];
        const double dz = at_later_point || z > e.back() ? -h : h;
        const double numeric = (curve_volume(e, v, z + dz) - volume) / dz;
        EXPECT_NEAR(s.R(STO_OUT::AREA), numeric, 2e-3 * std::max(1.0, std::fabs(numeric)));
    }
    // At the first point the volume and the area are zero, not undefined.
    StoRecord s = with_curve(e, v);
    s.R(STO_OUT::WSEL) = 100;
    STORE_VOL_AREA(s);
    EXPECT_EQ(s.R(STO_OUT::VOLUME), 0);
    EXPECT_EQ(s.R(STO_OUT::AREA), 0);
}

TEST(StorageAreas, CoincidentCurveElevationsGiveNoArea) {
    StoRecord s = with_curve({100, 100, 104}, {0, 0, 64});
    s.R(STO_OUT::WSEL) = 99;
    STORE_VOL_AREA(s);
    EXPECT_TRUE(std::isfinite(double(s.R(STO_OUT::AREA))));
    EXPECT_TRUE(std::isfinite(double(s.R(STO_OUT::VOLUME))));
}

TEST(StorageAreas, ConnectionFlowsAndTotals) {
    // Storage area 1 (node 1) before a reach of two sections.
    auto m = std::make_unique<ResultsModel>(
        test_file(), std::vector<NodeSpec>{{NT::STORAGE_AREA, 11, "", "POND"}, {}, {}}, 2,
        std::vector<std::pair<int, int>>{{2, 3}});
    m->job.i(JC::STORAGE_READ) = 1;
    MOD_DATA.STO_DATA.assign(1, StoRecord{});
    MOD_PROFILE.store.resize(2, 1);
    MOD_PROFILE.store(2, 1) = 96;
    MOD_TOV_ALLOC(0, 0, 0, 1, 0);

    StoRecord& s = MOD_DATA.STO_DATA(1);
    s.R(STO_OUT::AREA) = 10;
    s.R(STO_OUT::BOTTOM) = 90;
    s.NCON = 30;
    // Connection 1: the reach's upstream end, whose positive flow leaves the storage area;
    // connection 2: a reach end whose positive flow enters it; connections 3-30: structures
    // that stored their flows.
    s.CON(1).kind = 1;
    s.CON(1).node = 2;
    s.CON(1).end = false;
    s.CON(2).kind = 1;
    s.CON(2).node = 3;
    s.CON(2).end = true;
    // The profile's flows: 120 from node 2 on, 45 from node 3 on.
    MOD_DATA.PROF_NQ(2) = 2;
    MOD_DATA.PROF_Q(1, 2) = 120;
    MOD_DATA.PROF_Q_NODE(1, 2) = 2;
    MOD_DATA.PROF_Q(2, 2) = 45;
    MOD_DATA.PROF_Q_NODE(2, 2) = 3;
    double in = 45, out = 120;
    for (int c = 3; c <= 30; ++c) {
        s.CON(c).kind = 9;
        const double q = c % 2 == 0 ? c : -c;
        s.R(STO_OUT::CONN_FLOW + c - 1) = static_cast<Real>(q);
        (q >= 0 ? in : out) += std::fabs(q);
    }

    m->set_profile(2);
    MSG_FLAGS flags;
    STORE_OUT(m->job, m->regime, flags);

    EXPECT_EQ(s.R(STO_OUT::WSEL), 96);
    EXPECT_EQ(s.R(STO_OUT::VOLUME), 60);
    EXPECT_EQ(s.R(STO_OUT::CONN_FLOW), -120);
    EXPECT_EQ(s.R(STO_OUT::CONN_FLOW + 1), 45);
    EXPECT_EQ(s.R(STO_OUT::INFLOW), in);
    EXPECT_EQ(s.R(STO_OUT::OUTFLOW), out);
    EXPECT_EQ(s.R(STO_OUT::NET_FLOW), in - out);

    const TovStore& t = MOD_TOV_BEST.cur.store(1);
    EXPECT_EQ(t.v(TOV_STO::STAGE), 96);
    EXPECT_EQ(t.v(TOV_STO::INFLOW), in);
    EXPECT_EQ(t.v(TOV_STO::OUTFLOW), out);
    EXPECT_EQ(t.v(TOV_STO::NET_INFLOW), in - out);
    EXPECT_EQ(t.v(TOV_STO::VOLUME), 60);
    EXPECT_EQ(t.v(TOV_STO::SURFACE_AREA), 10);
    for (int c = 1; c <= 30; ++c)
        EXPECT_EQ(t.v(TOV_STO::CONN_FLOW + c - 1), s.R(STO_OUT::CONN_FLOW + c - 1)) << c;

    // The records of profile 2: totals over all 30, flows of the first 25.
    const RawFile f = m->raw();
    const long F = m->first(1, 2);
    expect_record(f, F + 1, {R(90), R(96), R(10), R(60), R(in), R(out), R(in - out)}, "storage");
    EXPECT_EQ(f.r4(F + 2, 1), -120.0f);
    EXPECT_EQ(f.r4(F + 3, 9), s.R(STO_OUT::CONN_FLOW + 24));

    // At the next profile's start the flows and totals go; stage, area and volume stay.
    STORE_TOV_ZERO(m->job);
    EXPECT_EQ(t.v(TOV_STO::CONN_FLOW), 0);
    EXPECT_EQ(t.v(TOV_STO::INFLOW), 0);
    EXPECT_EQ(t.v(TOV_STO::OUTFLOW), 0);
    EXPECT_EQ(t.v(TOV_STO::NET_INFLOW), 0);
    EXPECT_EQ(t.v(TOV_STO::STAGE), 96);
    EXPECT_EQ(t.v(TOV_STO::VOLUME), 60);
}
