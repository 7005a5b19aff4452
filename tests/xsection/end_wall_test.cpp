// Water standing above a section's end points or against a blocked range: the ground line is
// taken as rising vertically there, so the properties (area, wetted perimeter, top width,
// conveyance by subsection, alpha) equal those of the same section whose end points, or whose
// ground inside the blocked range, stand above the water. Checked on random sections, with
// vertical faces rising or falling at the ends, against an integration of the ground line
// written here.
#include "section_fixture.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace xs_test;

namespace {

// Stations and elevations are multiples of 1/16, exact in both real widths, so that the
// integration below sees the very ground line the program sees.
double grid(double v) {
    return std::round(v * 16) / 16;
}

struct Section {
    std::vector<Pt> pts;
    double lb = 0, rb = 0;
    double n[3] = {0, 0, 0}; // left overbank, channel, right overbank
};

std::string describe(const Section& s, double ws) {
    std::ostringstream o;
    o << "ws " << ws << " banks " << s.lb << " " << s.rb << " points";
    for (const Pt& p : s.pts) o << " (" << p.x << "," << p.z << ")";
    return o.str();
}

// How a section ends: without a face, with a face rising out of the section (the end point is
// its top), or with a face falling back (the end point is its foot).
enum class End { Plain, Rising, Falling };

// A random ground line with single-step vertical faces inside and, at either end, a face of
// either direction or none; banks strictly inside; one n per subsection.
Section random_section(std::mt19937& rng) {
    std::uniform_real_distribution<double> unit(0, 1);
    Section s;
    const int np = 3 + int(unit(rng) * 25);
    double x = grid(unit(rng) * 50);
    bool wall_before = true;
    for (int i = 0; i < np; ++i) {
        const bool wall = !wall_before && unit(rng) < 0.15;
        if (i > 0 && !wall) x += grid(0.5 + 15 * unit(rng));
        s.pts.push_back({x, grid(20 * unit(rng))});
        wall_before = wall || i == 0;
    }
    // Faces at the ends (on top of any face the loop left at the left end: never more than two
    // points at one station).
    auto face = [&](bool left) {
        const double r = unit(rng);
        const End e = r < 0.4 ? End::Rising : (r < 0.7 ? End::Falling : End::Plain);
        if (e == End::Plain) return;
        Pt& end = left ? s.pts.front() : s.pts.back();
        const Pt& next = left ? s.pts[1] : s.pts[s.pts.size() - 2];
        if (next.x == end.x) return;
        const Pt extra{
            end.x, grid(e == End::Rising ? end.z + unit(rng) * (20 - end.z) : unit(rng) * end.z)};
        if (extra.z == end.z) return;
        if (left)
            s.pts.insert(s.pts.begin(), extra);
        else
            s.pts.push_back(extra);
    };
    face(true);
    face(false);
    const double x1 = s.pts.front().x, xn = s.pts.back().x;
    s.lb = grid(x1 + (xn - x1) * (0.05 + 0.4 * unit(rng)));
    s.rb = grid(s.lb + (xn - s.lb) * (0.1 + 0.8 * unit(rng)));
    if (!(s.lb > x1 && s.rb > s.lb && s.rb < xn)) {
        s.lb = x1 + (xn - x1) / 4;
        s.rb = x1 + (xn - x1) * 3 / 4;
    }
    for (double& v : s.n) v = 0.02 + 0.06 * unit(rng);
    return s;
}

// Sets the end point of one side to elevation Z: the outer point of a face at the end, or a new
// point above the last one where the section ends without a face.
Section raise_end(Section s, bool left, double z) {
    std::vector<Pt>& p = s.pts;
    const bool face = left ? p[0].x == p[1].x : p[p.size() - 1].x == p[p.size() - 2].x;
    if (face) {
        (left ? p.front() : p.back()).z = z;
    } else if (left) {
        p.insert(p.begin(), Pt{p.front().x, z});
    } else {
        p.push_back(Pt{p.back().x, z});
    }
    return s;
}

struct Sub {
    double area = 0, perimeter = 0, width = 0, conveyance = 0;
};
struct Props {
    Sub sub[3];
    double alpha = 1;
    // Distance from a bank station to the nearest point where the water meets the ground: a
    // sliver of water narrower than the program's station tolerances is not compared.
    double bank_gap = 1e30;
};

double manning_k(double n, double a, double p) {
    return a > 0 && p > 0 ? 1.485919 / n * a * std::pow(a / p, 2.0 / 3.0) : 0;
}

int subsection(double mid, double lb, double rb) {
    return mid <= lb ? 0 : (mid <= rb ? 1 : 2);
}

// The water under W over the ground line, which must stand above W at both ends. A wetted
// stretch ends where the ground reaches the water surface; an overbank conveys stretch by
// stretch, the channel as one unit.
Props integrate(const Section& s, double W) {
    const std::vector<Pt>& p = s.pts;
    Props o;
    Sub stretch[3];
    auto close_stretch = [&] {
        for (int j : {0, 2})
            o.sub[j].conveyance += manning_k(s.n[j], stretch[j].area, stretch[j].perimeter);
        for (Sub& v : stretch) v = Sub{};
    };
    auto add = [&](int j, double a, double per, double w) {
        for (Sub* v : {&o.sub[j], &stretch[j]}) {
            v->area += a;
            v->perimeter += per;
            v->width += w;
        }
    };
    for (std::size_t i = 1; i < p.size(); ++i) {
        double xa = p[i - 1].x, za = p[i - 1].z, xb = p[i].x, zb = p[i].z;
        if (xa == xb) {
            const double wet = std::min(std::max(za, zb), W) - std::min(za, zb);
            if (wet > 0) add(subsection(xa, s.lb, s.rb), 0, wet, 0);
        } else if (za < W || zb < W) {
            if (za > W) {
                xa += (xb - xa) * (za - W) / (za - zb);
                za = W;
            } else if (zb > W) {
                xb = xa + (xb - xa) * (W - za) / (zb - za);
                zb = W;
            }
            for (double bank : {s.lb, s.rb})
                for (double edge : {xa, xb})
                    if (std::max(za, zb) == W)
                        o.bank_gap = std::min(o.bank_gap, std::fabs(edge - bank));
            // Pieces between the banks that fall inside the wetted part.
            std::vector<double> cuts{xa};
            for (double bank : {s.lb, s.rb})
                if (bank > xa && bank < xb) cuts.push_back(bank);
            cuts.push_back(xb);
            auto z_at = [&](double x) { return za + (zb - za) * (x - xa) / (xb - xa); };
            for (std::size_t c = 1; c < cuts.size(); ++c) {
                const double x1 = cuts[c - 1], x2 = cuts[c], z1 = z_at(x1), z2 = z_at(x2);
                add(subsection((x1 + x2) / 2, s.lb, s.rb), (x2 - x1) * (W - (z1 + z2) / 2),
                    std::hypot(x2 - x1, z2 - z1), x2 - x1);
            }
        }
        if (p[i].z >= W) close_stretch();
    }
    close_stretch();
    o.sub[1].conveyance = manning_k(s.n[1], o.sub[1].area, o.sub[1].perimeter);
    double a = 0, k = 0, s3 = 0;
    for (const Sub& v : o.sub) {
        if (!(v.area > 0 && v.conveyance > 0)) continue;
        a += v.area;
        k += v.conveyance;
        s3 += std::pow(v.conveyance, 3) / (v.area * v.area);
    }
    if (k > 0) o.alpha = a * a * s3 / std::pow(k, 3);
    return o;
}

// A subsection value as the property driver reports it (3.4e38 for an empty subsection).
double reported(Real v) {
    return v >= UNSET_LIMIT ? 0 : double(v);
}

struct Computed {
    bool failed = true;
    XS_HYD_STATE s{};
    Fix1<Real, 4> width{};
};

Computed compute(const Section& sec, double ws, const std::vector<Pt>* blocked = nullptr) {
    Zeroed<XS_WORK> xs;
    Zeroed<XS_RESULT> res;
    make_section(*xs, sec.pts, sec.lb, sec.rb,
                 {{sec.pts.front().x, sec.n[0]}, {sec.lb, sec.n[1]}, {sec.rb, sec.n[2]}});
    if (blocked) {
        CLIP_LIST& c = xs->CLIP(2);
        for (std::size_t j = 0; j < blocked->size(); ++j) {
            c.FROM(I4(j + 1)) = Real((*blocked)[j].x);
            c.TO(I4(j + 1)) = Real((*blocked)[j].z);
        }
        c.N = I4(blocked->size());
        c.PRESENT = !blocked->empty();
    }
    prepare(*xs);
    XS_COMP comp;
    U_XS_C(comp);
    HYDPAR(Real(ws), 1000, *xs, comp, *res);
    Computed c;
    c.failed = bool(res->FAILED);
    c.s = res->S;
    c.width = res->TW_TOTAL;
    return c;
}

// Both computations agree, subsection by subsection, to the precision of the real width.
void expect_same(const Computed& got, const Computed& want, const std::string& what) {
    ASSERT_EQ(got.failed, want.failed) << what;
    if (got.failed) return;
    const double tol = sizeof(Real) == 8 ? 1e-9 : 1e-5, floor = sizeof(Real) == 8 ? 1 : 10;
    auto near = [&](Real g, Real w, const char* name, int j) {
        const double a = reported(g), b = reported(w);
        EXPECT_NEAR(a, b, tol * std::max(floor, std::fabs(b))) << name << "(" << j << ") " << what;
    };
    for (int j = 1; j <= 4; ++j) {
        near(got.s.A(j), want.s.A(j), "A", j);
        near(got.s.WP(j), want.s.WP(j), "WP", j);
        near(got.s.K(j), want.s.K(j), "K", j);
        near(got.width(j), want.width(j), "top width", j);
    }
    near(got.s.ALPHA, want.s.ALPHA, "alpha", 0);
    near(got.s.BETA, want.s.BETA, "beta", 0);
}

// The computation against the integration.
void expect_integral(const Computed& got, const Props& want, const std::string& what) {
    ASSERT_FALSE(got.failed) << what;
    // The 4-byte build carries about seven digits of the stations.
    const double tol = sizeof(Real) == 8 ? 1e-9 : 2e-5, floor = sizeof(Real) == 8 ? 1 : 10;
    auto near = [&](Real g, double w, const char* name, int j) {
        EXPECT_NEAR(reported(g), w, tol * std::max(floor, std::fabs(w)))
            << name << " " << j << " " << what;
    };
    double a = 0, per = 0, w = 0, k = 0;
    for (int j = 0; j < 3; ++j) {
        const Sub& v = want.sub[j];
        near(got.s.A(j + 2), v.area, "area", j + 2);
        near(got.s.WP(j + 2), v.area > 0 ? v.perimeter : 0, "perimeter", j + 2);
        near(got.width(j + 2), v.width, "top width", j + 2);
        near(got.s.K(j + 2), v.conveyance, "conveyance", j + 2);
        a += v.area;
        per += v.area > 0 ? v.perimeter : 0;
        w += v.width;
        k += v.conveyance;
    }
    near(got.s.A(1), a, "area", 1);
    near(got.s.WP(1), per, "perimeter", 1);
    near(got.width(1), w, "top width", 1);
    near(got.s.K(1), k, "conveyance", 1);
    near(got.s.ALPHA, want.alpha, "alpha", 0);
}

} // namespace

// Below both end points the end points do not matter: raising them by any amount changes
// nothing. Above an end point the water stands against the vertical extension of the ground
// line there: the same as raising that end point above the water.
TEST(EndWalls, WaterAboveAnEndPointStandsAgainstTheGroundLineRaisedThere) {
    std::mt19937 rng(24);
    std::uniform_real_distribution<double> unit(0, 1);
    int above = 0, below = 0;
    for (int section = 0; section < 300; ++section) {
        const Section s = random_section(rng);
        const double zl = s.pts.front().z, zr = s.pts.back().z;
        for (int k = 0; k < 4; ++k) {
            const double ws = grid(1 + 20 * unit(rng));
            Section raised = s;
            if (ws < std::min(zl, zr)) {
                raised = raise_end(raise_end(s, true, grid(zl + 1 + 30 * unit(rng))), false,
                                   grid(zr + 1 + 30 * unit(rng)));
            } else {
                if (zl <= ws) raised = raise_end(raised, true, grid(ws + 1 + 10 * unit(rng)));
                if (zr <= ws) raised = raise_end(raised, false, grid(ws + 1 + 10 * unit(rng)));
            }
            const Props want = integrate(raised, ws);
            if (want.sub[0].width + want.sub[1].width + want.sub[2].width < 0.1) continue;
            const std::string what = describe(s, ws);
            const Computed got = compute(s, ws), got_raised = compute(raised, ws);
            expect_same(got, got_raised, what);
            if (want.bank_gap < 0.05) continue;
            expect_integral(got_raised, want, "raised: " + describe(raised, ws));
            expect_integral(got, want, what);
            ++(ws < std::min(zl, zr) ? below : above);
        }
    }
    EXPECT_GT(above, 300);
    EXPECT_GT(below, 50);
}

// A blocked range is a wall from the ground to the water surface on either side: the same as
// the section whose ground inside the range stands above the water, whether its ends fall on a
// vertical face (rising or falling) or between ground points.
TEST(EndWalls, BlockedRangeIsTheGroundRaisedAboveTheWater) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> unit(0, 1);
    int checked = 0;
    for (int section = 0; section < 300; ++section) {
        Section s = random_section(rng);
        // Plain ends standing high: only the blocked range holds water back.
        s.pts.insert(s.pts.begin(), Pt{s.pts.front().x, 40});
        s.pts.push_back(Pt{s.pts.back().x, 40});
        if (s.pts[1].x == s.pts[2].x) s.pts.erase(s.pts.begin() + 1);
        if (s.pts[s.pts.size() - 2].x == s.pts[s.pts.size() - 3].x) s.pts.erase(s.pts.end() - 2);
        const double x1 = s.pts.front().x, xn = s.pts.back().x;
        // Range ends on a face where the section has one, else anywhere inside.
        std::vector<double> faces;
        for (std::size_t i = 2; i + 2 < s.pts.size(); ++i)
            if (s.pts[i].x == s.pts[i - 1].x) faces.push_back(s.pts[i].x);
        auto station = [&](double lo, double hi) {
            if (!faces.empty() && unit(rng) < 0.6) {
                const double f = faces[std::size_t(unit(rng) * double(faces.size()))];
                if (f > lo && f < hi) return f;
            }
            return grid(lo + (hi - lo) * (0.05 + 0.9 * unit(rng)));
        };
        const double from = station(x1, xn);
        const double to = station(from, xn);
        if (!(from > x1 && to > from && to < xn)) continue;
        for (int k = 0; k < 3; ++k) {
            const double ws = grid(1 + 20 * unit(rng));
            const double top = 45;
            // The ground left of the range up to its highest point at FROM, a wall up above the
            // water at FROM and at TO, the ground right of the range from its highest point at
            // TO.
            Section raised = s;
            std::vector<Pt>& p = raised.pts;
            p.clear();
            auto ground_at = [&](double x) {
                for (std::size_t i = 1; i < s.pts.size(); ++i)
                    if (s.pts[i].x > x)
                        return s.pts[i - 1].z + (s.pts[i].z - s.pts[i - 1].z) *
                                                    (x - s.pts[i - 1].x) /
                                                    (s.pts[i].x - s.pts[i - 1].x);
                return s.pts.back().z;
            };
            std::vector<Pt> at_from, at_to;
            for (const Pt& q : s.pts) {
                if (q.x == from) at_from.push_back(q);
                if (q.x == to) at_to.push_back(q);
            }
            for (const Pt& q : s.pts)
                if (q.x < from) p.push_back(q);
            if (at_from.empty()) {
                p.push_back({from, ground_at(from)});
            } else {
                const auto high = std::max_element(at_from.begin(), at_from.end(),
                                                   [](Pt a, Pt b) { return a.z < b.z; });
                p.insert(p.end(), at_from.begin(), high + 1);
            }
            p.push_back({from, top});
            p.push_back({to, top});
            if (at_to.empty()) {
                p.push_back({to, ground_at(to)});
            } else {
                const auto high = std::max_element(at_to.begin(), at_to.end(),
                                                   [](Pt a, Pt b) { return a.z < b.z; });
                p.insert(p.end(), high, at_to.end());
            }
            for (const Pt& q : s.pts)
                if (q.x > to) p.push_back(q);
            // The program sees the interpolated points in its own real width.
            for (Pt& q : p) q.z = double(Real(q.z));
            const Props want = integrate(raised, ws);
            if (want.sub[0].width + want.sub[1].width + want.sub[2].width < 0.1) continue;
            if (want.bank_gap < 0.05) continue;
            std::ostringstream what;
            what << describe(s, ws) << " blocked " << from << " " << to;
            const std::vector<Pt> range{{from, to}};
            const Computed got = compute(s, ws, &range);
            expect_integral(compute(raised, ws), want, "raised: " + describe(raised, ws));
            expect_integral(got, want, what.str());
            ++checked;
        }
    }
    EXPECT_GT(checked, 300);
}

// A rectangle 40 wide whose walls stand 3 high, under 5 of water, with overtopped levees at its
// end stations: a levee at an end where the water stands against the section's end is inside
// that end's wall, so every case has the rectangle's closed form.
TEST(EndWalls, OvertoppedLeveeAtAnEndIsInsideTheEndWall) {
    struct Case {
        const char* name;
        bool left, right;
    };
    const double b = 40, wall = 3, ws = 5, n = 0.03;
    for (const Case c : {Case{"no levee", false, false}, Case{"left levee", true, false},
                         Case{"right levee", false, true}, Case{"both levees", true, true}}) {
        Zeroed<XS_WORK> xs;
        Zeroed<XS_RESULT> res;
        make_section(*xs, {{0, wall}, {0, 0}, {b, 0}, {b, wall}}, 0, b, {{0, n}});
        xs->LEVEE.L_DEFINED = c.left;
        xs->LEVEE.L_STA = 0;
        xs->LEVEE.L_ELEV_IN = 4;
        xs->LEVEE.R_DEFINED = c.right;
        xs->LEVEE.R_STA = Real(b);
        xs->LEVEE.R_ELEV_IN = 4.5;
        prepare(*xs);
        XS_COMP comp;
        U_XS_C(comp);
        HYDPAR(Real(ws), 1000, *xs, comp, *res);
        ASSERT_FALSE(bool(res->FAILED)) << c.name;
        const double a = b * ws, p = b + 2 * ws;
        EXPECT_NEAR(res->S.A(1), a, a * rel_tol()) << c.name;
        EXPECT_NEAR(res->S.WP(1), p, p * rel_tol()) << c.name;
        EXPECT_NEAR(res->S.K(1), manning_k(n, a, p), manning_k(n, a, p) * rel_tol() * 10) << c.name;
        EXPECT_NEAR(res->TW_TOTAL(1), b, b * rel_tol()) << c.name;
    }
}
