/*
 * Interpolates structure data for the unsteady solver and turns tunnel sections into storage
 * volumes. State that outlives a call sits in arguments the caller keeps: the remembered curve,
 * the SimpleChange and the shape Lookup. Arch lookups run from C_CONSPAN through C_CONSPAN_DATA,
 * which picks the shapes, to C_CONSPAN_GET, which reads rows by position without testing them, so
 * a table must have passed ARCH_TABLE::check first. Tunnel storage runs from OPT_TUNNEL_DAC
 * through D_TUNNEL_VOL to tunnel_share, reading lengths, flows and stages from the shared MOD_CXS
 * and MOD_CCOMP stores and changing neither.
 */
#include "unsteady/solver/structure_helpers.hpp"

#include "shell/constants.hpp"
#include "shell/interpolation.hpp"
#include "shell/mod_writ.hpp"
#include "shell/table_search.hpp"
#include "unsteady/model/network_state.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "xsection/ground_line.hpp"

#include <algorithm>
#include <cmath>

Real YFAMILYRC(Real p, Real x, const std::vector<FamilyCurve>& family, int& remembered, Real& dy_dp,
               Real& dy_dx, bool& flag) {
    flag = false;
    dy_dp = dy_dx = 0;
    const int n = static_cast<int>(family.size());
    if (n == 0) {
        flag = true;
        return 0;
    }
    // Reads one curve at x and adds to the shared flag, never clearing it, so a miss on either
    // bracketing curve survives. A curve of one point acts as a constant with slope 0.
    auto read = [&](const FamilyCurve& c, Real& slope) {
        const I4 m = static_cast<I4>(std::min(c.x.size(), c.y.size()));
        if (m < 2) {
            slope = 0;
            flag = true;
            return m == 1 ? c.y[0] : Real(0);
        }
        if (x < c.x.front() || x > c.x[std::size_t(m - 1)]) flag = true;
        return XINT(x, Span1<const Real>(c.x.data(), m), Span1<const Real>(c.y.data(), m), m,
                    slope);
    };
    if (n == 1) {
        if (p != family[0].parameter) flag = true;
        return read(family[0], dy_dx);
    }
    // The upper curve of the bracket, searched from the one remembered.
    int j = std::clamp(remembered, 2, n);
    while (j > 2 && p < family[std::size_t(j - 2)].parameter) --j;
    while (j < n && p > family[std::size_t(j - 1)].parameter) ++j;
    // With parameters 10, 20, 30 and p = 25 the search ends at j = 3, so lo is the curve at 20, hi
    // the one at 30 and w is 0.5. A p outside the family stops at an end pair, where w falls below
    // 0 or above 1 and extends the line.
    remembered = j;
    const FamilyCurve& lo = family[std::size_t(j - 2)];
    const FamilyCurve& hi = family[std::size_t(j - 1)];
    if (p < family.front().parameter || p > family.back().parameter) flag = true;
    Real s1 = 0, s2 = 0;
    const Real y1 = read(lo, s1), y2 = read(hi, s2);
    const Real dp = hi.parameter - lo.parameter;
    // Two curves with the same parameter leave nothing to divide by; w = 0 then takes the lower
    // one.
    const Real w = dp != 0 ? (p - lo.parameter) / dp : Real(0);
    dy_dp = dp != 0 ? (y2 - y1) / dp : Real(0);
    dy_dx = s1 + w * (s2 - s1);
    return y1 + w * (y2 - y1);
}

void SIMPLE_CON(Real time, Real step_in_force_seconds, Real stage, const Real initial[2],
                SimpleChange& c) {
    const Real half_step = Real(0.5) * step_in_force_seconds / Real(SECONDS_PER_HOUR);
    // Repeated calls within one step must not advance the change twice: with a 3600 s step, a call
    // less than or exactly 0.5 h after the last accepted one leaves the values as they are.
    if (!(time - c.last_time > half_step)) return;
    c.last_time = time;
    if (!c.started && (c.by_stage ? stage >= c.trigger_stage : time >= c.start_time)) {
        c.started = true;
        // The ramp counts from the step that notices the trigger, not from start_time. With
        // start_time 5, duration 4 and steps at 4, 6, 8 and 10 h, it begins at 6, is halfway at 8
        // and ends at 10. Nothing here resets started, so a stage falling back does not undo the
        // change.
        c.began = time;
    }
    for (int i = 0; i < 2; ++i) {
        if (!c.started) {
            c.value[i] = initial[i];
        } else if (c.duration <= 0 || time - c.began >= c.duration) {
            c.value[i] = c.final_value[i];
        } else {
            const Real f = (time - c.began) / c.duration;
            // initial is taken afresh from each call, so a caller that passes different values
            // midway shifts the ramp's starting point.
            c.value[i] = initial[i] + f * (c.final_value[i] - initial[i]);
        }
    }
}

namespace {
constexpr Real DIMENSION_TOLERANCE = Real(0.01);

[[noreturn]] void no_table() {
    mwr_fatal({"Error!  An arch culvert needs the arch-culvert shape table, and none is loaded."});
}
} // namespace

namespace ARCH_TABLE {
std::string check(const Table& t) {
    const std::size_t rows = t.depth.size();
    // Equal column lengths come first because the later tests measure rows by depth alone, while
    // lookups use the same position in all five columns.
    if (t.area.size() != rows || t.perimeter.size() != rows || t.second.size() != rows ||
        t.fourth.size() != rows)
        return "the five columns of the arch-culvert shape table differ in length";
    for (std::size_t s = 0; s < t.shapes.size(); ++s) {
        const Shape& sh = t.shapes[s];
        const std::string which = "arch shape " + std::to_string(s + 1);
        if (sh.rows < 2 || sh.rows > MAX_ROWS)
            return which + " has " + std::to_string(sh.rows) + " rows (2 to " +
                   std::to_string(MAX_ROWS) + " allowed)";
        // first counts from 1: a shape with first = 5 and rows = 3 fills positions 5 to 7 and
        // needs at least 7 rows in the columns.
        if (sh.first < 1 || std::size_t(sh.first - 1 + sh.rows) > rows)
            return which + " has rows beyond the table";
        // Equal depths are refused too, since the interpolation between neighbouring rows needs
        // two different depths.
        for (int r = 1; r < sh.rows; ++r)
            if (!(t.depth[std::size_t(sh.first - 1 + r)] > t.depth[std::size_t(sh.first - 2 + r)]))
                return which + ": the depths do not increase at row " + std::to_string(r + 1);
    }
    return t.shapes.empty() ? "the arch-culvert shape table holds no shape" : "";
}
} // namespace ARCH_TABLE

void C_CONSPAN_GET(const ARCH_TABLE::Table& t, int s, Real depth, Real& area, Real& perimeter,
                   Real& second, Real& fourth) {
    const ARCH_TABLE::Shape& sh = t.shapes[std::size_t(s - 1)];
    // This view starts at the shape's own first row and counts from 1, so k is a row within the
    // shape; at converts it back to a column position.
    const Span1<const Real> d(t.depth.data() + sh.first - 1, sh.rows);
    I4 k = 0;
    bool exact = false;
    FINDCT(d, sh.rows, depth, k, exact);
    const std::size_t at = std::size_t(sh.first - 1);
    auto row = [&](int r, Real& a, Real& p, Real& s2, Real& s4) {
        const std::size_t i = at + std::size_t(r - 1);
        a = t.area[i], p = t.perimeter[i], s2 = t.second[i], s4 = t.fourth[i];
    };
    if (k > sh.rows) return row(sh.rows, area, perimeter, second, fourth);
    // A depth at or below the first row still needs a row beneath k, so the first interval is
    // used.
    k = std::max<I4>(k, 2);
    Real a1, p1, q1, f1, a2, p2, q2, f2;
    row(k - 1, a1, p1, q1, f1);
    row(k, a2, p2, q2, f2);
    const Real x1 = d(k - 1), x2 = d(k);
    INTRPT(x1, x2, depth, a1, a2, area);
    INTRPT(x1, x2, depth, p1, p2, perimeter);
    INTRPT(x1, x2, depth, q1, q2, second);
    INTRPT(x1, x2, depth, f1, f2, fourth);
}

void C_CONSPAN_DATA(ARCH_TABLE::Lookup& st, Real depth, Real rise, Real span, Real& area,
                    Real& perimeter, Real& second, Real& fourth) {
    if (st.table.shapes.empty()) no_table();
    const std::vector<ARCH_TABLE::Shape>& shapes = st.table.shapes;
    const int n = static_cast<int>(shapes.size());
    auto matches = [&](int s) {
        return NEAR(shapes[std::size_t(s - 1)].rise, rise, DIMENSION_TOLERANCE) &&
               NEAR(shapes[std::size_t(s - 1)].span, span, DIMENSION_TOLERANCE);
    };
    // Neighbouring lookups often ask for the same shape, so the last match is tested before the
    // full scan; the range test keeps the initial 0 from being used as an index.
    int found = st.last >= 1 && st.last <= n && matches(st.last) ? st.last : 0;
    for (int s = 1; s <= n && found == 0; ++s)
        if (matches(s)) found = s;
    if (found != 0) {
        st.last = found;
        C_CONSPAN_GET(st.table, found, depth, area, perimeter, second, fourth);
        fourth = depth - fourth;
        return;
    }
    // The spans of the table that bracket the request, and within each of them the rises.
    std::vector<Real> spans;
    for (const auto& s : shapes) spans.push_back(s.span);
    std::sort(spans.begin(), spans.end());
    // Several shapes can share a span; without removing repeats, the bracket could return the same
    // span twice.
    spans.erase(std::unique(spans.begin(), spans.end()), spans.end());
    // For 10, 20, 30 a request of 24 gives 20 and 30, one of 5 gives 10 and 20, and one of 35
    // gives 20 and 30. A single entry serves as both ends.
    auto bracket = [](const std::vector<Real>& v, Real x, Real& lo, Real& hi) {
        auto it = std::lower_bound(v.begin(), v.end(), x);
        if (it == v.end()) --it;
        if (it == v.begin() && v.size() > 1) ++it;
        hi = *it;
        lo = v.size() > 1 ? *(it - 1) : *it;
    };
    Real s_lo, s_hi;
    bracket(spans, span, s_lo, s_hi);
    Real out[2][4];
    for (int side = 0; side < 2; ++side) {
        const Real sp = side == 0 ? s_lo : s_hi;
        std::vector<std::pair<Real, int>> rises;
        for (int s = 1; s <= n; ++s)
            if (shapes[std::size_t(s - 1)].span == sp)
                rises.push_back({shapes[std::size_t(s - 1)].rise, s});
        std::sort(rises.begin(), rises.end());
        std::vector<Real> r;
        for (const auto& e : rises) r.push_back(e.first);
        Real r_lo, r_hi;
        bracket(r, rise, r_lo, r_hi);
        // Exact comparison is enough here because rr was copied from this same list.
        auto shape_of = [&](Real rr) {
            for (const auto& e : rises)
                if (e.first == rr) return e.second;
            return rises.front().second;
        };
        Real v_lo[4], v_hi[4];
        C_CONSPAN_GET(st.table, shape_of(r_lo), depth, v_lo[0], v_lo[1], v_lo[2], v_lo[3]);
        C_CONSPAN_GET(st.table, shape_of(r_hi), depth, v_hi[0], v_hi[1], v_hi[2], v_hi[3]);
        for (int c = 0; c < 4; ++c) INTRPT(r_lo, r_hi, rise, v_lo[c], v_hi[c], out[side][c]);
    }
    Real v[4];
    for (int c = 0; c < 4; ++c) INTRPT(s_lo, s_hi, span, out[0][c], out[1][c], v[c]);
    area = v[0], perimeter = v[1], second = v[2];
    // C_CONSPAN_GET returns the raw fourth value, so the subtraction from depth comes once, after
    // both interpolations.
    fourth = depth - v[3];
}

void C_CONSPAN(ARCH_TABLE::Lookup& shapes, Real depth, Real rise, Real span, Real n, Real& area,
               Real& second, Real& radius, Real& conveyance, Real& fourth) {
    // Clearing the outputs first gives the early return for a dry section defined results.
    area = second = radius = conveyance = fourth = 0;
    if (!(depth > 0)) return;
    Real perimeter = 0;
    C_CONSPAN_DATA(shapes, depth, rise, span, area, perimeter, second, fourth);
    radius = perimeter > 0 ? area / perimeter : Real(0);
    conveyance = n > 0 ? MANNING_FACTOR / n * area * std::pow(radius, Real(2) / Real(3)) : Real(0);
}

namespace {
// Length share e and half-step flow volume v of section k.
void tunnel_share(int k, Real step_in_force_seconds, Real& e, Real& v) {
    const auto& x = MOD_CXS::store();
    const auto& m = MOD_CCOMP::store();
    const int np = x.XS_LEN_CH.size();
    // Indexes outside the arrays read as 0, so the first and last sections can ask for neighbours
    // that do not exist.
    auto L = [&](int i) { return i >= 1 && i <= np ? Real(x.XS_LEN_CH(i)) : Real(0); };
    auto Q = [&](int i) { return i >= 1 && i <= m.Q_N.size() ? Real(m.Q_N(i)) : Real(0); };
    const Real h = step_in_force_seconds / 2;
    // Inflow less outflow over half the step: flows of 120, 100 and 90 at k - 1, k and k + 1 with
    // a 60 s step give up = 600 and down = 300. The default case's 900 is their sum.
    const Real up = (Q(k - 1) - Q(k)) * h, down = (Q(k) - Q(k + 1)) * h;
    const char letter = k >= 1 && k <= x.XS_KIND.size() ? x.XS_KIND(k).at1(1) : ' ';
    switch (letter) {
    case 'D':
        e = L(k - 1) / 2, v = up;
        break;
    case 'U':
        e = L(k) / 2, v = down;
        break;
    case 'd':
        // The minimum is signed: a loss of 600 on one side wins over a gain of 300 on the other.
        e = L(k), v = std::min(down, up);
        break;
    case 'u':
        e = L(k - 1) / 2, v = std::min(up, down);
        break;
    default:
        e = (L(k - 1) + L(k)) / 2, v = (Q(k - 1) - Q(k + 1)) * h;
        break;
    }
}
} // namespace

TunnelVolume D_TUNNEL_VOL(int k, Real area, Real table_value, Real step_in_force_seconds) {
    Real e = 0, v = 0;
    tunnel_share(k, step_in_force_seconds, e, v);
    TunnelVolume t;
    t.volume = e * area;
    t.volume_with_flow = e * area + v;
    t.table_volume = e * table_value;
    // A volume over a length is an area, which is why it can be added to area below. With e = 200,
    // area = 50 and v = 900 it is 4.5, making area_with_flow 54.5 and volume_with_flow 10900.
    t.flow_depth = e != 0 ? v / e : Real(0);
    t.area_with_flow = area + t.flow_depth;
    return t;
}

void OPT_TUNNEL_DAC(int k, Real step_in_force_seconds, Real& lower, Real& upper, Real& at_stage,
                    Real& with_flow) {
    const auto& x = MOD_CXS::store();
    const auto& m = MOD_CCOMP::store();
    const int rows = x.XS_NPTS(k);
    auto total = [&](int j) { return Real(x.TAB(j, k).ACH + x.TAB(j, k).AOB + x.TAB(j, k).AST); };
    const Real z0 = x.XS_Z_FIRST(k), dz = x.XS_DZ(k);
    // The conduit holds no more than its table's last row (a stage above it stands in the slot
    // over the crown) and nothing below its first.
    const Real z = std::clamp<Real>(m.Z_N(k), z0, z0 + Real(std::max(rows - 1, 0)) * dz);
    // The table rows below and above the stage.
    int j = dz > 0 ? static_cast<int>(std::floor((z - z0) / dz)) + 1 : 1;
    // With z0 = 100, dz = 0.5 and z = 101.2, j is 3 and the rows stand at 101.0 and 101.5. A stage
    // exactly on the last row would give j = rows, so it is moved back to the last interval.
    j = std::clamp(j, 1, std::max(rows - 1, 1));
    const int j2 = std::min(j + 1, rows);
    Real a = 0;
    INTRPT(z0 + Real(j - 1) * dz, z0 + Real(j2 - 1) * dz, z, total(j), total(j2), a);
    // The table value is passed as 0 because table_volume is not read here.
    const TunnelVolume low = D_TUNNEL_VOL(k, total(j), 0, step_in_force_seconds);
    const TunnelVolume high = D_TUNNEL_VOL(k, total(j2), 0, step_in_force_seconds);
    const TunnelVolume here = D_TUNNEL_VOL(k, a, 0, step_in_force_seconds);
    lower = low.volume;
    upper = high.volume;
    at_stage = here.volume;
    // The flow volume is added after the stage was held to the table, so this result can fall
    // outside lower and upper.
    with_flow = here.volume_with_flow;
}
