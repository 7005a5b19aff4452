// The property driver on random sections: it leaves the work record byte for byte as it found
// it, its results do not depend on earlier calls, and on plain sections its area, top width
// and wetted perimeter equal an integration of the ground line written here.
#include "section_fixture.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace xs_test;

namespace {

// Stations in pts never decrease, lb lies at or right of the first station, rb at or right of lb,
// and the first entry of n starts at the first station, so the whole section has a roughness
// value.
struct RandomSection {
    std::vector<Pt> pts;
    double lb = 0, rb = 0;
    std::vector<NSeg> n;
};

RandomSection random_points(std::mt19937& rng, bool walls) {
    std::uniform_int_distribution<int> count(4, 60);
    std::uniform_real_distribution<double> gap(0.5, 20), elev(0, 20), unit(0, 1);
    RandomSection s;
    const int np = count(rng);
    double x = unit(rng) * 100;
    for (int i = 0; i < np; ++i) {
        // With walls on, an interior point has a one in ten chance of keeping the previous
        // station, which makes a vertical wall. The last point always advances, so the section is
        // at least 0.5 wide and the divisions of its width below never collapse to zero.
        if (i > 0 && !(walls && i < np - 1 && unit(rng) < 0.1)) x += gap(rng);
        s.pts.push_back({x, elev(rng)});
    }
    const double x1 = s.pts.front().x, xn = s.pts.back().x;
    s.lb = x1 + (xn - x1) * unit(rng) * 0.5;
    // The left bank falls in the first half of the section and the right bank at least a fifth of
    // the way from there to the end. For stations 0 to 100 and draws of 0.5, lb is 25 and rb is 25
    // + 75 * 0.6 = 70.
    s.rb = s.lb + (xn - s.lb) * (0.2 + 0.8 * unit(rng));
    const int nseg = 1 + int(unit(rng) * 4);
    std::vector<double> at{x1};
    for (int j = 1; j < nseg; ++j) at.push_back(x1 + (xn - x1) * unit(rng));
    // The later segment starts are drawn unordered. Sorting puts them in station order and leaves
    // x1 first, since no draw lies left of it.
    std::sort(at.begin(), at.end());
    for (double a : at) s.n.push_back({a, 0.02 + 0.08 * unit(rng)});
    return s;
}

// Adds levees, ineffective areas, blocked ranges, encroachment stations, ice and slope breaks
// at random.
void random_features(std::mt19937& rng, XS_WORK& xs) {
    std::uniform_real_distribution<double> unit(0, 1);
    // Stations below are drawn from the ground line and banks, so make_section must have run
    // already; prepare must follow, because it derives the levee state and elevation summary from
    // what is set here.
    const SE_LINE& ps = xs.PS(0);
    const double x1 = ps.STA(1), xn = ps.STA(ps.N);
    auto station = [&](double a, double b) { return Real(a + (b - a) * unit(rng)); };
    if (unit(rng) < 0.4) {
        xs.LEVEE.L_DEFINED = true;
        xs.LEVEE.L_STA = station(x1, xs.LEFT_BANK);
        // Tops range from 5 to 25 over ground of 0 to 20, so a levee can stand above the ground at
        // its station or be buried in it.
        xs.LEVEE.L_ELEV_IN = Real(5 + 20 * unit(rng));
    }
    if (unit(rng) < 0.4) {
        xs.LEVEE.R_DEFINED = true;
        xs.LEVEE.R_STA = station(xs.RIGHT_BANK, xn);
        xs.LEVEE.R_ELEV_IN = Real(5 + 20 * unit(rng));
    }
    if (unit(rng) < 0.4) {
        const int k = 1 + int(unit(rng) * 3);
        double a = x1;
        for (int j = 1; j <= k; ++j) {
            const double l = a + (xn - a) * unit(rng) * 0.5;
            // Each area starts beyond the previous one's end, so they stay in order and never
            // overlap. With stations 0 to 100 and draws of 0.5, the first is 25 to 43.75 and the
            // next search begins at 44.75.
            const double r = l + (xn - l) * unit(rng) * 0.5;
            xs.INEFF.LEFT(j) = Real(l);
            xs.INEFF.RIGHT(j) = Real(r);
            xs.INEFF.ELEV(j) = Real(20 * unit(rng));
            xs.INEFF.PERMANENT(j) = unit(rng) < 0.5;
            // Set on every pass so that the count is right even when the section's end stops the
            // loop early.
            xs.INEFF.COUNT = j;
            a = r + 1;
            if (a >= xn) break;
        }
        xs.INEFF.PRESENT = true;
    }
    for (int list = 1; list <= 2; ++list) {
        if (unit(rng) >= 0.25) continue;
        CLIP_LIST& c = xs.CLIP(list);
        double a = x1;
        for (int j = 1; j <= 2; ++j) {
            // Ranges within one list are kept at least 1 apart, but the two lists are drawn
            // independently and may overlap each other.
            const double f = a + (xn - a) * unit(rng) * 0.6;
            const double t = f + (xn - f) * unit(rng) * 0.3;
            c.FROM(j) = Real(f);
            c.TO(j) = Real(t);
            c.N = j;
            a = t + 1;
            if (a >= xn) break;
        }
        c.PRESENT = true;
    }
    if (unit(rng) < 0.15) {
        xs.BLOCK.IN_EFFECT = true;
        // The two stations fall on or outside the banks, so the channel between them is left open.
        xs.BLOCK.STA_L = station(x1, xs.LEFT_BANK);
        xs.BLOCK.STA_R = station(xs.RIGHT_BANK, xn);
    }
    if (unit(rng) < 0.2) {
        xs.ICE.ICE_PRESENT = true;
        xs.ICE.ICE_SG = Real(0.916);
        // Drawn once for the section: either all four entries get thickness 1 or each gets its own
        // between 0 and 2.
        const bool varies = unit(rng) < 0.5;
        for (int sub = 1; sub <= 4; ++sub) {
            xs.ICE.ICE_THICK(sub) = Real(varies ? 2 * unit(rng) : 1.0);
            xs.ICE.ICE_N(sub) = Real(0.02 + 0.03 * unit(rng));
        }
    }
    if (unit(rng) < 0.2) {
        xs.SE_OPT.SUM_BY_SE = true;
        xs.SE_OPT.D = Real(5 * unit(rng));
        xs.SE_OPT.S = Real(20 * unit(rng));
    }
}

// Copies the raw object bytes, so a comparison also covers padding and tells apart values that
// compare equal, such as 0 and -0.
std::vector<unsigned char> bytes_of(const XS_WORK& xs) {
    std::vector<unsigned char> b(sizeof(XS_WORK));
    std::memcpy(b.data(), &xs, sizeof(XS_WORK));
    return b;
}

struct Oracle {
    double area = 0, width = 0, perimeter = 0;
};

// Area, top width and wetted perimeter from the submerged part of every segment and wall, and
// the walls at the section ends that stand in water.
Oracle integrate(const std::vector<Pt>& p, double W) {
    Oracle o;
    for (std::size_t i = 1; i < p.size(); ++i) {
        double xa = p[i - 1].x, za = p[i - 1].z, xb = p[i].x, zb = p[i].z;
        // Past this test at least one end is below W, so at most one end needs clipping and the
        // divisors below are positive.
        if (za >= W && zb >= W) continue;
        // A wall adds only its wetted height: one from 2 to 9 with W = 5 adds 3, and no area or
        // width.
        if (xa == xb) {
            o.perimeter += std::min(std::max(za, zb), W) - std::min(za, zb);
            continue;
        }
        if (za > W) {
            // Moves the dry end to the waterline. For (0, 10) to (10, 0) and W = 5, the wet part
            // runs from station 5 to 10, giving width 5, area 12.5 and perimeter about 7.07.
            xa += (xb - xa) * (za - W) / (za - zb);
            za = W;
        } else if (zb > W) {
            xb = xa + (xb - xa) * (W - za) / (zb - za);
            zb = W;
        }
        o.perimeter += std::hypot(xb - xa, zb - za);
        // The water over the submerged part of a straight segment is a trapezoid.
        o.area += (xb - xa) * (W - (za + zb) / 2);
        o.width += xb - xa;
    }
    if (p.front().z < W) o.perimeter += W - p.front().z;
    if (p.back().z < W) o.perimeter += W - p.back().z;
    return o;
}

} // namespace

TEST(RandomSections, DriverLeavesTheWorkRecordAsItFoundIt) {
    std::mt19937 rng(20261216);
    std::uniform_real_distribution<double> unit(0, 1);
    Zeroed<XS_WORK> xs;
    Zeroed<XS_RESULT> res;
    int calls = 0, computed = 0;
    for (int section = 0; section < 40; ++section) {
        RandomSection s = random_points(rng, true);
        // A fresh record for every section, padding bytes included.
        std::memset(static_cast<void*>(&*xs), 0, sizeof(XS_WORK));
        make_section(*xs, s.pts, s.lb, s.rb, s.n);
        random_features(rng, *xs);
        prepare(*xs);
        // Taken after prepare, which itself writes to the record, so only changes made by the
        // driver can show up.
        const std::vector<unsigned char> before = bytes_of(*xs);
        XS_COMP comp;
        // One comp serves all 25 calls on a section, so whatever the driver keeps in it carries
        // over between them.
        U_XS_C(comp);
        for (int k = 0; k < 25; ++k, ++calls) {
            // Levels from -1 to 24 reach below and above the ground's range of 0 to 20, so both
            // dry and fully submerged sections can occur.
            const Real ws = Real(-1 + 25 * unit(rng));
            const Real q = Real(10 + 5000 * unit(rng));
            HYDPAR(ws, q, *xs, comp, *res);
            if (!res->FAILED) {
                ++computed;
                EXPECT_GT(res->S.A(1), 0);
                EXPECT_TRUE(std::isfinite(res->S.EG));
                EXPECT_GE(res->S.DEPTH_MAX, 0);
            } else {
                // The result record is reused from call to call, so a value left by an earlier
                // successful call would fail here.
                EXPECT_EQ(res->S.FROUDE, 0);
            }
            ASSERT_TRUE(bytes_of(*xs) == before) << "section " << section << " call " << k;
        }
    }
    EXPECT_EQ(calls, 1000);
    // Guards against a driver that reports failure nearly every time, which would leave the checks
    // on computed results almost unused.
    EXPECT_GT(computed, 300);
}

TEST(RandomSections, ResultsDoNotDependOnEarlierCalls) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0, 1);
    Zeroed<XS_WORK> xs;
    Zeroed<XS_RESULT> res1, res2;
    for (int section = 0; section < 30; ++section) {
        RandomSection s = random_points(rng, true);
        make_section(*xs, s.pts, s.lb, s.rb, s.n);
        random_features(rng, *xs);
        prepare(*xs);
        const Real ws1 = Real(25 * unit(rng)), ws2 = Real(25 * unit(rng));
        XS_COMP comp1, comp2;
        U_XS_C(comp1);
        U_XS_C(comp2);
        HYDPAR(ws1, 100, *xs, comp1, *res1);
        // Here comp1 and res1 already carry the ws1 call, while the next call starts from a fresh
        // comp2; both use the same level and flow, so any difference comes from the history.
        HYDPAR(ws2, 100, *xs, comp1, *res1);
        HYDPAR(ws2, 100, *xs, comp2, *res2);
        EXPECT_EQ(bool(res1->FAILED), bool(res2->FAILED));
        // The byte comparison includes padding, which is why both results live in zeroed storage.
        EXPECT_EQ(std::memcmp(&res1->S, &res2->S, sizeof(XS_HYD_STATE)), 0) << section;
    }
}

TEST(RandomSections, AreaWidthAndPerimeterEqualTheGroundLineIntegral) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> unit(0, 1);
    Zeroed<XS_WORK> xs;
    Zeroed<XS_RESULT> res;
    const double tol = sizeof(Real) == 8 ? 2e-4 : 1e-3;
    int checked = 0;
    for (int section = 0; section < 60; ++section) {
        RandomSection s = random_points(rng, true);
        make_section(*xs, s.pts, s.lb, s.rb, s.n);
        // No random features are added, since integrate knows only the ground line and counts all
        // ground below the level as wet.
        prepare(*xs);
        for (int k = 0; k < 4; ++k) {
            const double ws = 2 + 18 * unit(rng);
            XS_COMP comp;
            U_XS_C(comp);
            HYDPAR(Real(ws), 1000, *xs, comp, *res);
            const Oracle o = integrate(s.pts, ws);
            // Dry or barely wet levels are skipped before the failure check, so the driver may
            // report failure for them.
            if (o.width < 0.1) continue;
            ASSERT_FALSE(bool(res->FAILED)) << section;
            // The fixed term keeps the allowance from vanishing at small areas: with an 8-byte
            // Real, an area of 50 may differ by 0.01 + 0.001.
            EXPECT_NEAR(res->S.A(1), o.area, tol * o.area + 1e-3) << section << " ws " << ws;
            EXPECT_NEAR(res->A_TOTAL(1), o.area, tol * o.area + 1e-3) << section;
            EXPECT_NEAR(res->TW_EFF(1), o.width, tol * o.width + 2e-3) << section << " ws " << ws;
            EXPECT_NEAR(res->S.WP(1), o.perimeter, tol * o.perimeter + 1e-3) << section;
            ++checked;
        }
    }
    // Of 240 levels tried, more than 100 must survive the width filter, or the comparison would
    // prove little.
    EXPECT_GT(checked, 100);
}
