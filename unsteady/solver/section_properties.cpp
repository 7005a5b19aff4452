/*
 * Turns a stage and a flow at a cross-section into areas, conveyances, their stage derivatives and
 * a top width, read from property tables. CVAR picks a zone by stage, interpolates there and,
 * outside the slot and NaN cases, lets CVAR_K_ADJ apply the roughness factors; CVAR_BLOCK does the
 * same for consecutive sections in lanes and hands the awkward ones back to CVAR. Look-ups leave
 * marks in shared stores, such as stages outside the tables and remembered search intervals.
 * WRITE_EXTENSION_WARNINGS reports those marks afterwards, and its count of below-invert warnings
 * feeds back into CVAR.
 */
#include "unsteady/solver/section_properties.hpp"

#include "unsteady/model/network_state.hpp"
#include "unsteady/solver/block_lanes.hpp"

#include "runtime/format_io.hpp"
#include "runtime/units.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/mod_data.hpp"
#include "tablefile/ibc_records.hpp"
#include "tovlib/calendar.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/solver/solver_state.hpp"

#include <algorithm>
#include <cmath>
#include <string>

rt::ModuleStore<UN_PROPS::Store> UN_PROPS::store;

namespace {

constexpr Real AF_FLOOR = AREA_FLOOR;
// Share of the first row's conveyance that is left below the invert, before the division by the
// warning count.
constexpr Real BELOW_INVERT_K = static_cast<Real>(0.0001);
// Smallest span of the zone below the tables used as a divisor at a stage on the invert.
constexpr Real MIN_SPAN = static_cast<Real>(1e-6);
constexpr int ZMANG_STEPS = 20;

// Set 1: tables of single sections; set 2: tables of section ranges.
constexpr int SET_SECTION = 1;
constexpr int SET_RANGE = 2;

// A section with a lower stage holds it in row 1, which moves the row at the first table stage to
// row 2.
bool has_lower_stage(int t) {
    return !is_unset(MOD_CXS::store().XS_Z_LOWER(t));
}

// Value and slope of one column at row position (j, u), slope per unit stage `span`, from rows
// j and j + 1 (1 <= j < the section's point count) of the section's table.
struct Interp {
    // j counts from 1. u is the fraction of the way to row j + 1 and may exceed 1, which
    // extrapolates the interval.
    int j;
    Real u;
    Real span;
    void at(const MOD_CXS::TableLevel* rows, R4 MOD_CXS::TableLevel::*column, Real& value,
            Real& slope) const {
        // For values 100 and 120 at u = 0.5 and a span of 0.5, the result is the value 110 and the
        // slope 40.
        const Real a = rows[j - 1].*column, b = rows[j].*column;
        value = a + u * (b - a);
        slope = (b - a) / span;
    }
    // The same interpolation for a quantity kept in a matrix of its own, such as TAB_ALPHA,
    // instead of a field of the row record.
    void at(const Mat2<R4>& col, int t, Real& value, Real& slope) const {
        const R4* c = col.column(t);
        const Real a = c[j - 1], b = c[j];
        value = a + u * (b - a);
        slope = (b - a) / span;
    }
};

// Overbank values of a stage that has not passed the overbank stage. The area stays at the floor
// instead of zero, so it can still serve as a divisor.
void zero_overbank(CvarOut& p) {
    p.Af = AF_FLOOR;
    p.Bf = 0;
    p.Kf = p.dKf = 0;
    p.As = p.Bs = 0;
}

// What a look-up reads of section t besides its table rows, read once. The per-section stores
// of MOD_CXS are sized together, so that one check of the section number serves them all.
struct Head {
    int n;        // table rows in use
    Real z_first; // first table stage
    Real z_lower; // lower table stage (unset: none)
    Real dz;      // stage step of the rows
    Real z_ob;    // overbank stage
    Real z_lid;   // lid stage
    Real invert;  // minimum elevation for flow
    const MOD_CXS::TableLevel* rows;
};

Head head_of(const MOD_CXS::Store& x, int t) {
    Head h;
    // This indexed read has to come first: the data() reads below use a bare offset and rely on it
    // for the check of t.
    h.n = x.XS_NPTS(t);
    const long i = t - 1;
    h.z_first = x.XS_Z_FIRST.data()[i];
    h.z_lower = x.XS_Z_LOWER.data()[i];
    h.dz = x.XS_DZ.data()[i];
    h.z_ob = x.XS_Z_OB.data()[i];
    h.z_lid = x.XS_Z_LID.data()[i];
    h.invert = x.XS_INVERT.data()[i];
    h.rows = x.TAB.column(t);
    return h;
}

// Interpolated properties between rows j and j + 1 (both zones with rows).
void from_rows(const Head& h, const Interp& r, Real Z, CvarOut& p, bool table_zone) {
    using Level = MOD_CXS::TableLevel;
    r.at(h.rows, &Level::ACH, p.Ac, p.Bc);
    r.at(h.rows, &Level::KCH, p.Kc, p.dKc);
    Real slope;
    r.at(h.rows, &Level::TOP, p.Tf, slope);
    // A stage exactly at the overbank stage still counts as in the channel. Tf then keeps its
    // interpolated value.
    if (Z <= h.z_ob) {
        zero_overbank(p);
        return;
    }
    r.at(h.rows, &Level::AOB, p.Af, p.Bf);
    // The floor is added to the interpolated area, so the overbank area starts from the same value
    // that zero_overbank gives.
    p.Af += AF_FLOOR;
    r.at(h.rows, &Level::KOB, p.Kf, p.dKf);
    r.at(h.rows, &Level::AST, p.As, p.Bs);
    // r.j used as a zero-based index is row j + 1, so with the overbank wet the top width is that
    // of the upper row, not an interpolated one. Between the lower stage and the first table stage
    // the interpolated width stays.
    if (table_zone) p.Tf = h.rows[r.j].TOP;
}

// Row position of stage Z in the uniform rows of section t (p of the table zone).
Interp table_position(const Head& h, int t, Real Z, bool record) {
    // With the first stage at 100, a step of 0.5 and Z = 101.2, p is 3.4: row 3 and a fraction of
    // 0.4. If the section has a lower stage, the same Z gives p = 4.4 and row 4.
    const int n = h.n;
    Real p = (Z - h.z_first) / h.dz + 1;
    if (!is_unset(h.z_lower)) p += 1;
    // Only a look-up made for the simulation leaves a mark; CSAREA passes false and just reads.
    // After a failed run nothing more is recorded.
    if (record && p > n && !UN_SOLVER::flags().run_failed) {
        UN_SOLVER::flags().above_table = true;
        MOD_MISC::store().ABOVE_TABLE_Z(t) = Z;
    }
    // The position is bounded before the cast, because converting a Real outside the range of int
    // is undefined. Callers have already turned NaN stages away.
    int i =
        static_cast<int>(std::max<Real>(std::min<Real>(p, ROW_OVERFLOW * 2), -ROW_OVERFLOW * 2));
    if (i < 1 && p > ROW_OVERFLOW) i = n;
    i = std::max(i, 1);
    // Row j + 1 must exist, so j stops at n - 1 and the table needs at least two rows. With 21
    // rows and p = 22.5, j is 20 and the fraction 2.5, which extrapolates the last interval.
    const int j = std::min(i, n - 1);
    return Interp{j, p - static_cast<Real>(j), h.dz};
}

template <class T> bool in_range(const Vec1<T>& v, int i) {
    return i >= v.lbound() && i <= v.ubound();
}

} // namespace

// The area continues from that of the last row n and grows by the slot width per unit of stage: an
// area of 50 and a width of 0.01 give 50.03 at 3 above the lid. Conveyance no longer depends on
// stage, hence the zero derivative.
void CVARSLOT(Real Z, Real lid, int t, int n, Real& Ac, Real& Bc, Real& Kc, Real& dKc) {
    const auto& x = MOD_CXS::store();
    const Real w = x.XS_SLOT_WIDTH(t);
    Ac = x.TAB(n, t).ACH + w * (Z - lid);
    Bc = w;
    Kc = x.TAB(n, t).KCH;
    dKc = 0;
}

// The zones are tested from the top down, and each test relies on the earlier ones having failed.
// The slot and NaN cases return early and so skip the roughness factors at the end.
void CVAR(Real /*station*/, Real Q, Real Z, int t, CvarOut& p) {
    const auto& x = MOD_CXS::store();
    auto& s = UN_PROPS::store();
    // Every field starts from its default, since several zones below set only some of them.
    p = CvarOut{};
    const Head h = head_of(x, t);
    const int n = h.n;
    const Real zf = h.z_first;
    const Real zl = h.z_lower;
    const Real zinv = h.invert;

    // A NaN stage fails every comparison, so it is let in here by name; otherwise it would fall
    // through to the invert zone. The lid test then fails for it and the next test returns the
    // defaults with the floor area.
    if (Z >= zf || std::isnan(Z)) {
        if (Z >= h.z_lid) {
            CVARSLOT(Z, h.z_lid, t, n, p.Ac, p.Bc, p.Kc, p.dKc);
            p.Af = AF_FLOOR;
            return;
        }
        if (std::isnan(Z) || std::isnan(Q)) {
            p.Af = AF_FLOOR;
            return;
        }
        from_rows(h, table_position(h, t, Z, true), Z, p, true);
    } else if (!is_unset(zl) && zl < Z) {
        // This interval lies between rows 1 and 2 and has its own length, not the uniform step of
        // the rows.
        const Real span = zf - zl;
        from_rows(h, Interp{1, (Z - zl) / span, span}, Z, p, false);
    } else {
        // Without a lower stage, an invert at 100, a first stage at 101 and Z = 100.25 give a
        // quarter of the first row's properties, with the floor added to the areas and the top
        // width.
        const Real d = Z - zinv;
        if (d >= 0) {
            const Real span = zf - zinv;
            const Real u = d / span;
            p.Kc = u * x.TAB(1, t).KCH;
            p.Kf = u * x.TAB(1, t).KOB;
            p.Ac = u * x.TAB(1, t).ACH + AF_FLOOR;
            p.Af = u * x.TAB(1, t).AOB + AF_FLOOR;
            p.Tf = u * x.TAB(1, t).TOP + AF_FLOOR;
            if (d > 0) {
                // Conveyance runs in a straight line from zero at the invert, so value over depth
                // is its slope. For the areas the quotient also contains the floor divided by the
                // depth.
                p.Bc = p.Ac / d;
                p.Bf = p.Af / d;
                p.dKc = p.Kc / d;
                p.dKf = p.Kf / d;
            } else {
                // on the invert itself the slopes of the linear zone stand for the limit
                const Real w = std::max(span, MIN_SPAN);
                p.Bc = x.TAB(1, t).ACH / w;
                p.Bf = x.TAB(1, t).AOB / w;
                p.dKc = x.TAB(1, t).KCH / w;
                p.dKf = x.TAB(1, t).KOB / w;
            }
        } else {
            MOD_MISC::store().BELOW_INVERT_Z(t) = Z;
            UN_SOLVER::flags().below_invert = true;
            // Keeps the worst dip seen and its section; a shallower or equal one leaves both as
            // they are.
            if (-d > s.largest_below_depth) {
                s.largest_below_depth = -d;
                s.largest_below_section = t;
            }
            // The divisor is 1 until the first warning and grows by one with each: after three
            // warnings the values and slopes here are a quarter of what they were at the start.
            const Real c = static_cast<Real>(s.below_invert_warnings + 1);
            p.Kc = BELOW_INVERT_K * x.TAB(1, t).KCH / c;
            p.Kf = BELOW_INVERT_K * x.TAB(1, t).KOB / c;
            p.Ac = p.Af = p.Tf = AF_FLOOR / c;
            p.Bc = x.TAB(1, t).ACH / c;
            p.Bf = x.TAB(1, t).AOB / c;
            p.dKc = x.TAB(1, t).KCH / c;
            p.dKf = x.TAB(1, t).KOB / c;
        }
    }
    CVAR_K_ADJ(Q, t, p.Kc, p.Kf, p.dKc, p.dKf);
}

namespace {
// Whether one of sections first .. last has roughness factors: most models have none, and a
// block then need not ask section by section.
bool roughness_factors(const MOD_CXS::Store& x, int first, int last) {
    std::int32_t any = 0; // an integer, so that the compiler takes several sections at a time
    // The four stores may differ in extent, so the range is cut to each one separately; a section
    // outside a store has no factor from it.
    for (const Vec1<std::int32_t>* v :
         {&x.XS_FLOW_TABLE, &x.XS_FLOW_OWNER, &x.XS_SEAS_TABLE, &x.XS_SEAS_OWNER}) {
        const long lo = std::max<long>(first, v->lbound()), hi = std::min<long>(last, v->ubound());
        if (lo > hi) continue;
        const std::int32_t* const n = v->data() + (lo - v->lbound());
        for (long c = 0; c <= hi - lo; ++c) any |= n[c] > 0 ? 1 : 0;
    }
    return any != 0;
}

// Lane c of b: the properties of section t at flow Q and stage Z, through CVAR.
void put_properties(PropertyBlock& b, int c, int t, Real Q, Real Z) {
    CvarOut p;
    CVAR(0, Q, Z, t, p);
    b.Kc[c] = p.Kc, b.Kf[c] = p.Kf, b.dKc[c] = p.dKc, b.dKf[c] = p.dKf;
    b.Ac[c] = p.Ac, b.Af[c] = p.Af, b.As[c] = p.As;
    b.Bc[c] = p.Bc, b.Bf[c] = p.Bf, b.Bs[c] = p.Bs, b.Tf[c] = p.Tf;
}
} // namespace

// Works in three passes: find each section's row, gather its two rows, then interpolate all lanes
// at once. Sections that cannot take this path are computed by CVAR into g.other, and the last
// pass merges both.
void CVAR_BLOCK(int first, int count, const Real* Q, const Real* Z, PropertyBlock& b) {
    constexpr int N = PropertyBlock::SIZE;
    const auto& x = MOD_CXS::store();
    BlockRows g;
    const bool record = !UN_SOLVER::flags().run_failed;
    // The per-section stores are sized together: one check of the block's sections serves all.
    (void)x.XS_NPTS(first), (void)x.XS_NPTS(first + count - 1);
    const long f0 = first - 1;
    const std::int32_t* const npts = x.XS_NPTS.data() + f0;
    const R4* const z_first = x.XS_Z_FIRST.data() + f0;
    const R4* const z_lower = x.XS_Z_LOWER.data() + f0;
    const R4* const dz = x.XS_DZ.data() + f0;
    const R4* const z_ob = x.XS_Z_OB.data() + f0;
    const R4* const z_lid = x.XS_Z_LID.data() + f0;
    // Each section's place in its table first (as table_position), lane by lane. Where the
    // lanes raised an exception, every section goes through CVAR.
    Real pos[N];
    std::int32_t row[N];
    // Has to exist before the lanes run, and is asked straight after them whether their results
    // can be used.
    HeldLanes places;
    lane_places(count, Z, Q, z_first, z_lower, dz, z_ob, z_lid, npts, g, pos, row);
    const bool placed = places.taken();
    // Then its two rows, from the copies of the rows it was last interpolated between where it
    // still lies between them (most look-ups: a stage crosses its rows over many steps),
    // from its table, copied, where not; a section with roughness factors goes through CVAR.
    auto& kept = MOD_CXS::store().ROW_PAIRS; // written here: its extent checked on its own
    (void)kept(first), (void)kept(first + count - 1);
    MOD_CXS::RowPair* const pairs = kept.data() + f0;
    const MOD_CXS::TableLevel* at[N];
    const bool factors = roughness_factors(x, first, first + count - 1);
    for (int c = 0; c < N; ++c) {
        at[c] = nullptr;
        if (!placed || c >= count || !g.rows[c] ||
            (factors && roughness_factors(x, first + c, first + c))) {
            // The lane still goes through the loops, so it gets harmless inputs; the span of 1 in
            // particular keeps its division from dividing by zero.
            g.rows[c] = 0;
            g.u[c] = 0, g.span[c] = 1, g.z[c] = 0, g.z_ob[c] = 0;
            continue;
        }
        const int t = first + c;
        // These lanes do not pass through table_position, so its record of stages above the table
        // is repeated here under the same condition.
        if (record && pos[c] > npts[c]) {
            UN_SOLVER::flags().above_table = true;
            MOD_MISC::store().ABOVE_TABLE_Z(t) = Z[c];
        }
        MOD_CXS::RowPair& pair = pairs[c];
        // The copy is identified by its row number alone. Moving from position 3.4 to 3.9 reuses
        // it, but code that changes a section's table must also invalidate its pair, or the old
        // rows stay in use.
        if (pair.row != row[c]) {
            const MOD_CXS::TableLevel* const rows = x.TAB.column(t) + (row[c] - 1);
            pair.row = row[c];
            pair.level[0] = rows[0];
            pair.level[1] = rows[1];
        }
        at[c] = pair.level;
    }
    // A lane beyond the block takes the values of a plain wet section, so that the values worked
    // out from it raise no floating-point exception.
    PropertyBlock& o = g.other;
    for (Real* v : {o.Kc, o.Kf, o.dKc, o.dKf, o.Ac, o.Af, o.As, o.Bc, o.Bf, o.Bs, o.Tf})
        for (int c = 0; c < N; ++c) v[c] = c < count ? 0 : 1;
    for (int c = 0; c < N; ++c) {
        g.take(c, 0, at[c] ? at[c][0] : MOD_CXS::TableLevel{});
        g.take(c, 1, at[c] ? at[c][1] : MOD_CXS::TableLevel{});
        // CVAR is called in order of section number, because its calls change shared state such as
        // the largest depth below an invert and the remembered search intervals.
        if (c < count && !at[c]) put_properties(o, c, first + c, Q[c], Z[c]);
    }
    // As from_rows in the table zone, lane by lane; a lane through CVAR takes its values. Where
    // the lanes raised an exception, the interpolated sections go through CVAR too.
    HeldLanes columns;
    lane_columns(g, b);
    if (columns.taken()) return;
    // g.other already holds the lanes that went through CVAR, so only the lanes meant for
    // interpolation are still to be computed.
    b = g.other;
    for (int c = 0; c < count; ++c)
        if (at[c]) put_properties(b, c, first + c, Q[c], Z[c]);
}

// A missing or empty table gives 1, which leaves the conveyance unchanged.
Real CVAR_K_FLOW_FACTOR(Real Q, int set, int table) {
    const auto& tables = set == SET_SECTION ? MOD_DATA.NADJ_FLOW_TBL_G : MOD_DATA.NADJ_FLOW_TBL_F;
    if (!in_range(tables, table)) return 1;
    const FlowFactorTable& f = tables(table);
    const int n = f.NPT;
    if (n < 1) return 1;
    // Below the first point the factor runs in a line from 1 at zero flow: with a first point of
    // 100 and 1.2, a flow of 50 gives 1.1. A first point at zero has no such line, so its own
    // factor is used.
    if (Q <= f.X(1)) return f.X(1) != 0 ? 1 + (f.F(1) - 1) * Q / f.X(1) : f.F(1);
    // Beyond the last point the factor stays constant and is not extrapolated.
    if (Q >= f.X(n)) return f.F(n);
    // A reference into the store, so the interval found is where the next search starts.
    // Successive flows are often close, which keeps the walk short.
    int& k = UN_PROPS::store().flow_interval; // interval k: points k-1 .. k
    // The remembered interval may come from another table with more points, so it is first brought
    // into this one. For a numeric Q the returns above leave only tables of two or more points, as
    // the bounds require.
    k = std::clamp(k, 2, n);
    while (k > 2 && Q < f.X(k - 1)) --k;
    while (k < n && Q > f.X(k)) ++k;
    const Real x1 = f.X(k - 1), x2 = f.X(k);
    // Two points at the same flow would divide by zero; the later one's factor is taken.
    return x2 != x1 ? f.F(k - 1) + (f.F(k) - f.F(k - 1)) * (Q - x1) / (x2 - x1) : f.F(k);
}

Real CVAR_K_SEAS_FACTOR(int set, int table) {
    const auto& tables = set == SET_SECTION ? MOD_DATA.NADJ_SEAS_TBL_G : MOD_DATA.NADJ_SEAS_TBL_F;
    if (!in_range(tables, table)) return 1;
    const SeasonTable& s = tables(table);
    const int n = s.NPT;
    if (n < 1) return 1;
    const auto& u = UN_PROPS::store();
    const Real T = static_cast<Real>(YMD_TO_DAYNUM(u.year, u.month, u.day));
    // Table points have a month and a day but no year; the caller chooses the year to place them
    // in.
    auto day = [&](int i, int year) {
        return static_cast<Real>(YMD_TO_DAYNUM(year, s.MONTH(i), s.DAY(i)));
    };
    auto line = [](Real t1, Real t2, Real f1, Real f2, Real t) {
        return t2 != t1 ? f1 + (f2 - f1) * (t - t1) / (t2 - t1) : f2;
    };
    // The table is treated as cyclic, so before its first date the line starts from the last point
    // of the previous year. With 1.2 on 22 December and 1.0 on 11 January, 1 January lies 10 days
    // into 20 and gives 1.1.
    if (T < day(1, u.year)) return line(day(n, u.year - 1), day(1, u.year), s.F(n), s.F(1), T);
    if (T > day(n, u.year)) return line(day(n, u.year), day(1, u.year + 1), s.F(n), s.F(1), T);
    // A single point gives its factor on any date, since the two lines above join it to itself.
    // Returning here also keeps the bounds of the clamp below in order.
    if (n == 1) return s.F(1);
    int& k = UN_PROPS::store().seas_interval;
    k = std::clamp(k, 2, n);
    while (k > 2 && T < day(k - 1, u.year)) --k;
    while (k < n && T > day(k, u.year)) ++k;
    return line(day(k - 1, u.year), day(k, u.year), s.F(k - 1), s.F(k), T);
}

// Conveyance is inversely proportional to roughness, so a roughness factor divides it. The factors
// compound: 1.2 from one table and 1.1 from another divide by 1.32. The stage derivatives are
// divided alike to stay consistent with the values.
void CVAR_K_ADJ(Real Q, int t, Real& Kc, Real& Kf, Real& dKc, Real& dKf) {
    const auto& x = MOD_CXS::store();
    auto divide = [&](Real F) {
        // A factor of zero or less is ignored, which leaves the conveyances as they were.
        if (F > 0) {
            Kc /= F;
            Kf /= F;
            dKc /= F;
            dKf /= F;
        }
    };
    auto number = [&](const Vec1<std::int32_t>& v) {
        // A section beyond the extent of a store counts as having no table, the same as a stored
        // zero.
        return in_range(v, t) ? v.data()[t - v.lbound()] : 0;
    };
    if (int k = number(x.XS_FLOW_TABLE); k > 0) divide(CVAR_K_FLOW_FACTOR(Q, SET_SECTION, k));
    if (int k = number(x.XS_FLOW_OWNER); k > 0) divide(CVAR_K_FLOW_FACTOR(Q, SET_RANGE, k));
    if (int k = number(x.XS_SEAS_TABLE); k > 0) divide(CVAR_K_SEAS_FACTOR(SET_SECTION, k));
    if (int k = number(x.XS_SEAS_OWNER); k > 0) divide(CVAR_K_SEAS_FACTOR(SET_RANGE, k));
}

// Fills the stored day numbers for one year, so they hold only for that year. CVAR_K_SEAS_FACTOR
// works out its own from month and day and does not depend on this call.
void MANN_JUL_INIT(int year) {
    for (auto* tables : {&MOD_DATA.NADJ_SEAS_TBL_G, &MOD_DATA.NADJ_SEAS_TBL_F})
        for (SeasonTable& s : *tables)
            for (int i = 1; i <= std::min<int>(s.NPT, FACTOR_MAX); ++i)
                s.DAYNUM(i) = YMD_TO_DAYNUM(year, s.MONTH(i), s.DAY(i));
}

// Areas, their slopes and alpha at a stage, without conveyance, lid slot or roughness. Unlike CVAR
// it does not record stages above the table or below the invert, so it can be called for trial
// stages without causing those warnings.
void CSAREA(Real Z, int t, Real& Ac, Real& Af, Real& Bc, Real& Bf, Real& A, Real& B, Real& alpha) {
    const auto& x = MOD_CXS::store();
    Ac = Af = Bc = Bf = 0;
    alpha = 1;
    if (std::isnan(Z)) {
        // A NaN stage still gives a nonzero total area, with alpha 1 and zero widths.
        Af = A = AF_FLOOR;
        B = 0;
        return;
    }
    const Real zf = x.XS_Z_FIRST(t);
    const bool above_ob = Z > x.XS_Z_OB(t);
    Real slope;
    if (Z >= zf) {
        const Real p = (Z - zf) / x.XS_DZ(t) + 1 + (has_lower_stage(t) ? 1 : 0);
        // A position this far up is not extrapolated: the flag is raised and the areas and widths
        // return as zero, with alpha 1.
        if (p > ROW_OVERFLOW) {
            UN_SOLVER::flags().table_overflow = true;
            A = Ac + Af;
            B = Bc + Bf;
            return;
        }
        const Interp r = table_position(head_of(x, t), t, Z, false);
        r.at(x.TAB.column(t), &MOD_CXS::TableLevel::ACH, Ac, Bc);
        r.at(x.TAB_ALPHA, t, alpha, slope);
        if (above_ob) r.at(x.TAB.column(t), &MOD_CXS::TableLevel::AOB, Af, Bf);
    } else if (has_lower_stage(t) && x.XS_Z_LOWER(t) < Z) {
        const Real span = zf - x.XS_Z_LOWER(t);
        const Interp r{1, (Z - x.XS_Z_LOWER(t)) / span, span};
        r.at(x.TAB.column(t), &MOD_CXS::TableLevel::ACH, Ac, Bc);
        r.at(x.TAB_ALPHA, t, alpha, slope);
        if (above_ob) {
            r.at(x.TAB.column(t), &MOD_CXS::TableLevel::AOB, Af, Bf);
            Af += AF_FLOOR;
        }
    } else {
        // The lower bound keeps the divisions finite where the first table stage lies on the
        // invert.
        const Real span = std::max(zf - x.XS_INVERT(t), MIN_SPAN);
        const Real u = (Z - x.XS_INVERT(t)) / span;
        Ac = u * x.TAB(1, t).ACH;
        Bc = x.TAB(1, t).ACH / span;
        alpha = u * x.TAB_ALPHA(1, t);
        if (above_ob) {
            Af = u * x.TAB(1, t).AOB;
            Bf = x.TAB(1, t).AOB / span;
        }
    }
    A = Ac + Af;
    B = Bc + Bf;
}

// The line through two points, also used outside them. Between (10, 1) and (20, 3), x = 15 gives
// the slope 0.2 and y = 2. Where both x are equal the mean of the y values and a zero slope stand
// in for a division by zero.
void INTRPT_DZ(Real x1, Real x2, Real x, Real y1, Real y2, Real& y, Real& slope) {
    if (x1 == x2) {
        y = (y1 + y2) / 2;
        slope = 0;
        return;
    }
    slope = (y2 - y1) / (x2 - x1);
    y = y1 + slope * (x - x1);
}

// Newton's method on conveyance times the root of the slope, minus Q, starting from zmin or just
// above the invert, whichever is higher. With Q = 100, a conveyance of 1800 and a root of 0.05, f
// is -10; a conveyance slope of 400 makes df 20, so the stage rises by 0.5.
Real ZMANG(int t, Real station, Real S, Real Q, Real zmin) {
    const Real lowest = MOD_CXS::store().XS_INVERT(t) + AF_FLOOR;
    Real z = std::max(lowest, zmin);
    const Real root_s = std::sqrt(std::fabs(S));
    for (int k = 1; k <= ZMANG_STEPS; ++k) {
        CvarOut p;
        CVAR(station, Q, z, t, p);
        const Real f = (p.Kc + p.Kf) * root_s - Q;
        if (std::fabs(f) < static_cast<Real>(0.01) * std::fabs(Q)) return z;
        const Real df = (p.dKc + p.dKf) * root_s;
        // Without a positive derivative there is no usable step, as on a zero slope or in the lid
        // slot, where conveyance is constant.
        if (df <= 0) break;
        // Held just above the invert, so that a long downward step does not make CVAR record a
        // stage below it.
        z = std::max(z - f / df, lowest);
    }
    // Failure is only reported by message; the caller still receives the last stage reached.
    un_message(" ");
    un_message("FUNCTION ZMANG -- DID NOT CONVERGE.  ");
    return z;
}

// The first element is read even when n is zero or negative, so x must not be empty.
Real ARMIN(const Vec1<Real>& x, int n) {
    if (n <= 0) return x(1);
    Real m = x(1);
    for (int i = 2; i <= n; ++i) m = std::min(m, x(i));
    return m;
}

// Subtracts in place; elements of y past n keep their values.
void ARAY_SUB(const Vec1<Real>& x, Vec1<Real>& y, int n) {
    for (int i = 1; i <= n; ++i) y(i) -= x(i);
}

namespace {

// A number outside the labels gives n blanks, so the columns of the report stay aligned. Callers
// take the place from offsets 0 and 17 and the river station from offset 34.
std::string label_of(int k, std::size_t at, std::size_t n) {
    const auto& m = MOD_CCOMP::store();
    if (k < 1 || k > m.label.size()) return std::string(n, ' ');
    return std::string(m.label(k).view().substr(at, n));
}

std::string warning_date_line(const char* what) {
    const auto& u = UN_PROPS::store();
    Text<8> clock;
    HOURS_TO_CH_H_M_S(static_cast<Real>(UN_SOLVER::flags().time_of_day), clock);
    return rt::format("(A,I2.2,A,I2.2,A,I4,A,A,A)", "WARNING! at", u.month, "/", u.day, "/", u.year,
                      " at Time  ", clock.str(), what);
}

// One line per run of consecutive sections of a reach whose recorded stage is set.
void write_runs(const Vec1<R4>& stage) {
    const auto& c = MOD_CBND::store();
    const Real f = UN_SOLVER::flags().length_factor;
    const int u = UNSTEADY_MESSAGE_UNIT;
    for (int r = 1; r <= c.NREACH; ++r) {
        // If stages are set for sections 5 to 7 and for 10, this writes one "From ... to" line for
        // 5 to 7 and one "At" line for 10.
        int k = c.ICSU(r);
        while (k <= c.ICSD(r)) {
            // A section past the end of the stage array is passed over like an unset one.
            if (k > stage.size() || is_unset(stage(k))) {
                ++k;
                continue;
            }
            int e = k;
            while (e + 1 <= c.ICSD(r) && e + 1 <= stage.size() && !is_unset(stage(e + 1))) ++e;
            // A run does not leave its reach, so the label of its last section names the place for
            // the whole run.
            const std::string place = label_of(e, 0, 16) + label_of(e, 17, 16);
            // In the single-section line, 35 blanks take the room of the "to" part (10 + 8 + 7 +
            // 10 characters), which keeps the river and reach in the same column.
            if (e > k)
                rt::write(u, "(A,A,A,F10.2,A,A,A,F10.2,A,A)", "From R.S. ", label_of(k, 34, 8),
                          " W.S. =", stage(k) * f, "  to R.S. ", label_of(e, 34, 8),
                          " W.S. =", stage(e) * f, "  in River/Reach ", place);
            else
                rt::write(u, "(A,A,A,F10.2,A,A,A)", "At   R.S. ", label_of(k, 34, 8),
                          " W.S. =", stage(k) * f, std::string(35, ' '), "  in River/Reach ",
                          place);
            k = e + 1;
        }
    }
}

} // namespace

std::string first_above_table_line() {
    const auto& s = UN_PROPS::store();
    if (s.first_above_section < 1) return {};
    const auto& m = MOD_CCOMP::store();
    const int k = s.first_above_section;
    std::string where = "section " + std::to_string(k);
    if (k <= m.label.size()) {
        const std::string label = m.label(k).str();
        auto part = [&](std::size_t from, std::size_t n) {
            // The start is limited to the label's length because substr throws beyond it; a short
            // label then gives an empty part.
            std::string t = label.substr(std::min(from, label.size()), n);
            // For an all-blank part the search finds nothing, and the minimum with the size turns
            // that into erasing everything.
            t.erase(0, std::min(t.find_first_not_of(' '), t.size()));
            while (!t.empty() && t.back() == ' ') t.pop_back();
            return t;
        };
        where = part(0, 16) + " " + part(17, 16) + " RS " + part(34, 8);
    }
    std::string when; // the time with each run of blanks made one
    for (const char ch : std::string(s.first_above_when))
        if (ch != ' ' || when.empty() || when.back() != ' ') when += ch;
    return "First above its table: W.S. " +
           rt::format("(F0.2)", s.first_above_stage * UN_SOLVER::flags().length_factor) + " at " +
           where + ", " + when;
}

void WRITE_EXTENSION_WARNINGS(int nr) {
    auto& fl = UN_SOLVER::flags();
    auto& misc = MOD_MISC::store();
    auto& s = UN_PROPS::store();
    const int u = UNSTEADY_MESSAGE_UNIT;
    const bool open = rt::unit_is_open(u);
    // The marks and counters below are updated even if the message unit is closed; only the text
    // depends on it.
    if (fl.above_table_saved && !fl.run_failed) {
        fl.table_extrapolated = true;
        // The stages saved from the minimum-error iteration take precedence; without them the
        // current record is used.
        const Vec1<R4>& rec = s.above_table_saved.size() ? s.above_table_saved : misc.ABOVE_TABLE_Z;
        for (int k = 1; k <= rec.size() && k <= misc.ABOVE_TABLE_MIN.size(); ++k)
            if (!is_unset(rec(k))) {
                misc.ABOVE_TABLE_MIN(k) = std::min(misc.ABOVE_TABLE_MIN(k), rec(k));
                // Set once per run. Sections are visited in ascending order, so if several exceed
                // their tables in that step, the lowest number is kept.
                if (s.first_above_section == 0) {
                    s.first_above_section = k;
                    s.first_above_stage = rec(k);
                    s.first_above_when = step_time_text();
                }
            }
        if (open) {
            un_message(" ");
            rt::write_record_text(
                u, warning_date_line(
                       "    Extrapolated above the top of the property table at XSEC(S): "));
            write_runs(rec);
            un_message(" ");
        }
    }
    if (fl.below_invert && !fl.run_failed) {
        // Counted once per call, however many sections dipped. CVAR divides by this count plus
        // one, so the first warning halves its below-invert values from then on.
        ++s.below_invert_warnings;
        if (open) {
            un_message(" ");
            rt::write_record_text(u, "WARNING!  Water surface during matrix solution returned "
                                     "lower than cross invert at XSEC(S):");
            rt::write_record_text(
                u, "(Adding a pilot channel or increasing the minimum flow might help)");
            write_runs(misc.BELOW_INVERT_Z);
            un_message(" ");
        }
    }
    bool any = false;
    // The bound on the size lets nr be larger than the array of marks.
    for (int i = 1; i <= nr && i <= misc.IB_EXTRAP.size(); ++i)
        any = any || bool(misc.IB_EXTRAP(i));
    if (any && open) {
        un_message(" ");
        rt::write_record_text(u, warning_date_line("    Extrapolated above rating curves at: "));
        const auto& ib = PAVO_IBC::store();
        for (int i = 1; i <= nr && i <= misc.IB_EXTRAP.size(); ++i)
            if (bool(misc.IB_EXTRAP(i)) && i <= ib.IBC_REC.size())
                rt::write_record_text(u, "    " + ib.IBC_REC(i).RIVER.str() +
                                             ib.IBC_REC(i).REACH.str() +
                                             ib.IBC_REC(i).STATION.str());
    }
}
