/*
 * Works out how much flow area and moment bridge piers take up, and reshapes a section's ground
 * lines for debris rafts caught on them. P_DEBRIS has P_D_LID draw the rafts as one line and
 * merges that line into both ground lines. P_AREA measures the piers as the difference between a
 * section without and with them, or reads a stored table through T_P_GET. T_P_MAKE fills those
 * tables by calling P_AREA, so it must run before a section is switched to table values. The
 * tables and the debris line live in MOD_PIER::store.
 */
#include "xsection/pier_debris.hpp"

#include "runtime/format_io.hpp"
#include "shell/interpolation.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/result_records.hpp"
#include "shell/station_lines.hpp"
#include "shell/table_search.hpp"
#include "xsection/ground_summary.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <algorithm>

rt::ModuleStore<MOD_PIER::Store> MOD_PIER::store;

namespace {

// The lid of the debris reaches this far above the top of the second ground line.
constexpr Real LID_ABOVE_DECK = Real(1.0);

PierTable& pier_table(I4 t) {
    if (t < 1 || t > PIER_TABLES)
        mwr_fatal({"The pier table of a bridge face is not available:",
                   rt::format("(A,I8,A,I2)", " the section names table ", t,
                              "; the pier tables are numbered 1 to ", PIER_TABLES)});
    return MOD_PIER::store().tables(t);
}

Real or_zero(Real v) {
    return is_unset(v) ? Real(0) : v;
}

} // namespace

// Draws the lid from left to right as a line at TOP that drops to the bottom of each raft and
// climbs back. Ground from 0 to 100, TOP 20 and one raft from 45 to 55 with bottom 12 give (0,20),
// (45,20), (45,12), (55,12), (55,20), (100,20).
void P_D_LID(Real WS, Real TOP, const DebrisRecord& debris, const SE_LINE& GROUND, SE_LINE& LID) {
    LID.N = 0;
    if (GROUND.N < 1) return;
    const Real s_first = GROUND.STA(1), s_last = GROUND.STA(GROUND.N);
    auto add = [&](Real x, Real z) {
        if (LID.N >= SE_MAX_POINTS) return;
        ++LID.N;
        LID.STA(LID.N) = x;
        LID.ELEV(LID.N) = z;
    };
    const I4 n = std::clamp(debris.NPIER, I4(0), I4(DEBRIS_MAX));
    // Raft edges and bottoms; the raft is as wide as the stored half-width value.
    Fix1<Real, DEBRIS_MAX> left{}, right{}, bottom{};
    for (I4 k = 1; k <= n; ++k) {
        left(k) = debris.CENTRE(k) - debris.HALF_WIDTH(k) / 2;
        right(k) = debris.CENTRE(k) + debris.HALF_WIDTH(k) / 2;
        // The raft hangs DEBRIS_VAL below the water surface or GROUND_AT_EDGES, whichever is
        // lower, but not below DEBRIS_ELEV: surface 15, edge 18, value 3 and DEBRIS_ELEV 10 give
        // 12.
        bottom(k) = std::max(debris.DEBRIS_ELEV(k),
                             std::min(WS, debris.GROUND_AT_EDGES(k)) - debris.DEBRIS_VAL(k));
    }
    add(s_first, TOP);
    if (n < 1) {
        add(s_last, TOP);
        return;
    }
    bool no_tl = false, no_bl = false;
    // A raft reaching past the left end is cut at the first station, and its own left corners are
    // left out.
    if (left(1) <= s_first) {
        add(s_first, bottom(1));
        no_tl = no_bl = true;
    }
    bool last_br_excluded = false;
    for (I4 k = 1; k <= n; ++k) {
        bool no_tr = false, no_br = false;
        bool next_no_tl = false;
        // Rafts that touch or overlap are joined without climbing back to TOP, and the lower one
        // keeps its full width. For rafts 40 to 60 and 55 to 75 with bottoms 10 and 12, the second
        // starts at 60; with bottoms 10 and 8, the first ends at 55.
        if (k < n && left(k + 1) <= right(k)) {
            no_tr = true;
            next_no_tl = true;
            if (bottom(k + 1) > bottom(k))
                left(k + 1) = right(k);
            else if (bottom(k + 1) < bottom(k))
                right(k) = left(k + 1);
            else
                no_br = true;
        }
        if (k == n && right(k) >= s_last) no_br = no_tr = true;
        if (!no_tl) add(left(k), TOP);
        if (!no_bl) add(left(k), bottom(k));
        if (!no_br) add(right(k), bottom(k));
        if (!no_tr) add(right(k), TOP);
        if (k == n) last_br_excluded = no_br;
        no_tl = next_no_tl;
        no_bl = false;
    }
    // A last raft cut off at the right end has no right corners yet, so its bottom is carried to
    // the last station before the line closes at TOP.
    if (last_br_excluded) add(s_last, bottom(n));
    add(s_last, TOP);
}

void P_DEBRIS(Real WS_CALC, const XS_WORK& COPY, XS_WORK& xs) {
    if (!(WS_CALC >= COPY.DEBRIS.LOWEST_DEBRIS)) return;
    SE_LINE& lid = MOD_PIER::store().lid;
    // The lid height comes from HIGHEST(2) as it stood before the merges; SE_ELMIN below renews
    // ELEV once both lines have changed.
    P_D_LID(WS_CALC, xs.ELEV.HIGHEST(2) + LID_ABOVE_DECK, COPY.DEBRIS, xs.PS(2), lid);
    LINEHIGH(xs.PS(2), lid, false, xs.PS(2));
    // LINECLIP refills the clip record, but its PRESENT switch has to keep the value it had
    // before.
    const L4 present = xs.CLIP(1).PRESENT;
    LINECLIP(xs.PS(1), xs.PS(2), xs.CLIP(1));
    xs.CLIP(1).PRESENT = present;
    LINEHIGH(xs.PS(1), lid, false, xs.PS(1));
    bool flag = false;
    SE_ELMIN(xs, -UNSET_LIMIT, UNSET_LIMIT, xs.ELEV, flag);
}

void T_P_GET(Real WS, I4 TABLE, Real& AREA, Real& MOMENT) {
    const PierTable& t = pier_table(TABLE);
    const I4 n = std::clamp(t.count, I4(0), I4(PIER_TABLE_ROWS));
    AREA = MOMENT = 0;
    if (n < 1) return;
    // At or above the top row the top values are held; at or below the first row both results stay
    // 0.
    if (WS >= t.E(n)) {
        AREA = t.AREA(n);
        MOMENT = t.MOMENT(n);
        return;
    }
    I4 j = 1;
    bool exact = false;
    FINDCT(t.E, n, WS, j, exact);
    j = std::min(j, n);
    if (j <= 1) return;
    if (t.E(j) == WS) {
        AREA = t.AREA(j);
        MOMENT = t.MOMENT(j);
        return;
    }
    // Rows at 10 and 12 with areas 0 and 30 give 15 at a surface of 11.
    INTRPT(t.E(j - 1), t.E(j), WS, t.AREA(j - 1), t.AREA(j), AREA);
    INTRPT(t.E(j - 1), t.E(j), WS, t.MOMENT(j - 1), t.MOMENT(j), MOMENT);
}

void P_AREA(Real WS, XS_WORK& WITH, XS_WORK& WITHOUT, XS_RESULT& res, Real& AREA, Real& MOMENT) {
    XS_COMP comp;
    U_XS_C(comp);
    if (WITH.TABLE_OUT) {
        // The section's pier-table switch: its values come from its pier table.
        T_P_GET(WS, WITH.TABLE_NO, AREA, MOMENT);
        return;
    }
    // Both sections are computed at the same capped level, so the difference holds only what the
    // piers displace.
    const Real w = std::min(WS, WITH.ELEV.HIGHEST(2));
    comp.MODE = 4;
    comp.NO_TABLE = true;
    HYDPAR(w, 1, WITH, comp, res);
    // A computation without water has no area to count.
    const Real a1 = res.FAILED ? Real(0) : or_zero(res.S.A(1));
    const Real m1 = res.FAILED ? Real(0) : or_zero(res.MOMENT_EFF);
    comp.MODE = 4;
    HYDPAR(w, 1, WITHOUT, comp, res);
    const Real a2 = res.FAILED ? Real(0) : or_zero(res.S.A(1));
    const Real m2 = res.FAILED ? Real(0) : or_zero(res.MOMENT_EFF);
    AREA = a2 - a1;
    MOMENT = m2 - m1;
}

void T_P_MAKE(Span1<const Real> ELEVS, I4 N, Span1<XS_WORK> WITH, Span1<XS_WORK> WITHOUT,
              Span1<XS_RESULT> res) {
    if (N < 1 || N > PIER_TABLE_ROWS)
        mwr_fatal({"The pier tables of a bridge cannot be built:",
                   rt::format("(A,I6,A,I3)", " the bridge asks for ", N,
                              " elevations; a pier table holds 1 to ", PIER_TABLE_ROWS)});
    for (int face = 1; face <= 2; ++face) {
        // Faces 1 and 2 fill tables 2 and 3.
        PierTable& t = pier_table(face + 1);
        t.count = N;
        // The first row is the zero point at the section's low elevation, so ELEVS(1) is not used.
        // The elevations from ELEVS(2) on must rise from there for the lookup in T_P_GET to work.
        t.E(1) = WITH(face).ELEV.WET_LOW_A(1);
        t.AREA(1) = t.MOMENT(1) = 0;
        for (I4 j = 2; j <= N; ++j) {
            t.E(j) = ELEVS(j);
            P_AREA(t.E(j), WITH(face), WITHOUT(face), res(face), t.AREA(j), t.MOMENT(j));
        }
    }
}
