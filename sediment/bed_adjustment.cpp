#include "sediment/bed_adjustment.hpp"

#include "sediment/reach_transport.hpp"
#include "sediment/section_hydraulics.hpp"
#include "sediment/section_step.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/result_records.hpp"
#include "shell/table_search.hpp"
#include "xsection/ground_summary.hpp"
#include "xsection/hydraulic_properties.hpp"
#include "xsection/slice_breaks.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace {

// Changes beyond this many feet in one increment are not physical.
constexpr Real LARGEST_CHANGE = 100;
// A bed within this height of its erosion floor stands on it; erosion smaller than this is
// left in the deposited masses.
constexpr R8 AT_FLOOR = 0.005;
constexpr Real COARSEST_RESOLUTION = 0.001;

[[noreturn]] void stop_at(const char* text, int node) {
    std::string where;
    if (node >= 1 && node <= MOD_DATA.NODE.size()) {
        const NodeRecord& n = MOD_DATA.NODE(node);
        where = std::string(n.river.trimmed()) + "    " + std::string(n.station.trimmed());
    }
    mwr_fatal({text, where});
}

Real lowest_between(XS_WORK& xs, Real left, Real right) {
    ElevSummary s{};
    bool flag = false;
    SE_ELMIN(xs, left, right, s, flag);
    return s.LOWEST(1);
}

bool bridge_face(int node) {
    return node >= 1 && node <= MOD_DATA.NODE.size() && MOD_DATA.NODE(node).type == NT::BRIDGE;
}

Real width_at(int index, bool with_inactive) {
    if (index < 1 || index > MOD_SED.xs.size()) return 0;
    const SedXsRecord& x = MOD_SED.xs(index);
    return Real(x.width(1) + (with_inactive ? x.width(2) : 0));
}

void insert_point(SE_LINE& line, int at, Real x, Real z) {
    for (int k = line.N; k >= at; --k) {
        line.STA(k + 1) = line.STA(k);
        line.ELEV(k + 1) = line.ELEV(k);
    }
    line.STA(at) = x;
    line.ELEV(at) = z;
    ++line.N;
}

void remove_point(SE_LINE& line, int at) {
    for (int k = at; k < line.N; ++k) {
        line.STA(k) = line.STA(k + 1);
        line.ELEV(k) = line.ELEV(k + 1);
    }
    --line.N;
}

// What a point may move to: no higher than `top` (the water surface) and no lower than
// `bottom` (the erosion floor). The measure of what the clipping kept from the bed moves the
// same points without these limits.
struct Caps {
    Real top, bottom;
    bool clip = true; // false: the points move by the whole change
    Real up(Real z) const { return clip ? std::min(top, z) : z; }
    Real down(Real z) const { return clip ? std::max(bottom, z) : z; }
};

// New elevation of a moving wall end (ws and floor decide whether the end moves at all).
Real moved(Real z, Real ws, Real floor, Real dz, const Caps& caps) {
    if (dz > 0) return z >= ws ? z : caps.up(z + dz);
    return z > floor ? caps.down(z + dz) : z;
}

void adjust_wall(SE_LINE& line, int& i, int& i1, Real x, Real ws, Real floor, Real dz, bool on_left,
                 bool on_right, bool inside, const Caps& caps) {
    const int h = i;
    int m = i;
    while (m < line.N && line.STA(m + 1) == x) ++m;
    i = m;
    if (m == h) return;
    const int low = line.ELEV(h) <= line.ELEV(m) ? h : m;
    const int high = low == h ? m : h;
    // A wall standing out of the water, or one that is neither inside the band nor on a
    // movable-bed limit, does not move.
    if (line.ELEV(low) >= ws) return;
    if (!inside && !on_left && !on_right) return;
    // The bed side of the wall is its lower end; the upper end is a bank or a step of the bed
    // and keeps its place.
    Real z = moved(line.ELEV(low), ws, floor, dz, caps);
    if (caps.clip && inside && z >= line.ELEV(high)) {
        // The lower end has risen to the upper end: the wall is gone.
        line.ELEV(high) = std::max(line.ELEV(high), std::min(z, ws));
        remove_point(line, low);
        --i;
        --i1;
        return;
    }
    line.ELEV(low) = z;
}

void adjust_points(Real ws, const SedHyd& hyd, Real a, Real b, const SedStationRecord& st,
                   Real floor, Real dz, SE_LINE& line, const Caps& caps) {
    if (!(b - a > 0) || line.N < 1) return;
    const Real Sl = Real(st.sta(st.channel)), Sr = Real(st.sta(st.channel + 1));
    int i0 = 1, i1 = line.N;
    bool exact = false;
    FINDCT(Span1<const Real>(line.STA), line.N, a, i0, exact);
    FINDCT_R(Span1<const Real>(line.STA), line.N, b, i1, exact);
    for (int i = i0; i <= i1 && i <= line.N; ++i) {
        const Real x = line.STA(i), z = line.ELEV(i);
        if (x < a || x > b) continue;
        const bool on_left = x == Sl, on_right = x == Sr;
        if (i < i1 && line.STA(i + 1) == x) {
            adjust_wall(line, i, i1, x, ws, floor, dz, on_left, on_right, a < x && x < b, caps);
            continue;
        }
        if (a < x && x < b) {
            if (!(z < ws)) continue;
            SliceStationCheck chk;
            PSLICE_STA_CHECK(hyd.res, x, chk);
            if (chk.in_wetted && (!chk.both_ineffective || dz > 0))
                line.ELEV(i) = caps.down(caps.up(z + dz));
            continue;
        }
        // A single point on a limit that stands on a wall: erosion lowers the bed beside the
        // wall, which keeps its top at the limit's station.
        const int side = on_left ? 1 : on_right ? 2 : 0;
        if (side == 0 || !(dz < 0) || !st.wall(side) || !(z < ws) || !(z > floor)) continue;
        if (line.N >= SE_MAX_POINTS) continue;
        const Real znew = caps.down(z + dz);
        if (side == 1) {
            insert_point(line, i + 1, x, znew);
        } else {
            line.ELEV(i) = znew;
            insert_point(line, i + 1, x, z);
        }
        ++i;
        ++i1;
    }
}

// The band of a line's adjustment: the movable-bed limits within the water edges.
std::pair<Real, Real> band_of(const SedHyd& hyd, const SedStationRecord& st) {
    return {std::max(Real(st.sta(st.channel)), hyd.x_left),
            std::min(Real(st.sta(st.channel + 1)), hyd.x_right)};
}

// The integral of a line's elevations over its stations (a wall adds nothing), in 8-byte reals
// whatever the build: the difference of two lines is the area one raises the other by.
R8 elevation_integral(const SE_LINE& line) {
    R8 sum = 0;
    for (int k = 1; k < line.N; ++k)
        sum +=
            (R8(line.STA(k + 1)) - R8(line.STA(k))) * (R8(line.ELEV(k)) + R8(line.ELEV(k + 1))) / 2;
    return sum;
}

} // namespace

Real sed_adjust_resolution(Real lowest, bool last_increment, Real min_adjust) {
    const Real x = std::max(Real(200), std::fabs(lowest));
    const int d = int(std::log10(x)) + 1;
    Real P = d - 10 < -2 ? std::pow(Real(10), Real(d - 10)) : COARSEST_RESOLUTION;
    if (!last_increment) P = std::max(P, min_adjust);
    return P;
}

void sed_store_line(const SE_LINE& line, SeDataLine& out) {
    if (out.STA.size() < line.N) {
        out.STA.resize(line.N, 0);
        out.ELEV.resize(line.N, 0);
    }
    for (int k = 1; k <= line.N; ++k) {
        out.STA(k) = line.STA(k);
        out.ELEV(k) = line.ELEV(k);
    }
    out.N = line.N;
}

void SED_SE_ADJ_WALL(SE_LINE& line, int& i, int& i1, Real x, Real ws, Real floor, Real dz,
                     const SedHyd&, const SedStationRecord&, bool on_left, bool on_right,
                     bool inside) {
    adjust_wall(line, i, i1, x, ws, floor, dz, on_left, on_right, inside, Caps{ws, floor});
}

void SED_SE_ADJ_SE(Real ws, const SedHyd& hyd, Real a, Real b, const SedStationRecord& st,
                   Real floor, Real dz, SE_LINE& line, bool) {
    adjust_points(ws, hyd, a, b, st, floor, dz, line, Caps{ws, floor});
}

void SED_SE_ADJ(const SedHyd& hyd, const SedStationRecord& st, Real floor, Real dz,
                const SE_LINE& source, SE_LINE& adjusted, bool at_limit) {
    adjusted = source;
    if (dz == 0) return;
    const auto [a, b] = band_of(hyd, st);
    if (!(b - a > 0)) return;
    SED_SE_ADJ_SE(hyd.ws, hyd, a, b, st, floor, dz, adjusted, at_limit);
}

Real sed_placed_share(const SedHyd& hyd, const SedStationRecord& st, Real floor, Real dz,
                      const SE_LINE& source, const SE_LINE& adjusted) {
    const auto [a, b] = band_of(hyd, st);
    if (dz == 0 || !(b - a > 0)) return 1;
    SE_LINE whole = source;
    adjust_points(hyd.ws, hyd, a, b, st, floor, dz, whole, Caps{hyd.ws, floor, false});
    const R8 base = elevation_integral(source);
    const R8 wanted = elevation_integral(whole) - base;
    // No point of the band moves: nothing of the change is placed.
    if (wanted == 0) return 0;
    return Real(std::clamp((elevation_integral(adjusted) - base) / wanted, R8(0), R8(1)));
}

void SED_SE_ADJ_SPECIAL(const SedCursor& face, const SedStationRecord& station, Real floor, Real dz,
                        const Vec1<WsProfRecord>& profile_records) {
    SedWork& w = SED_WORK;
    // The face's hydraulics at the water surface the bridge computation left there.
    SED_SECTION_HYD(face, profile_records, w.special);
    const Real a = std::max(Real(station.sta(station.channel)), w.special.x_left);
    const Real b = std::min(Real(station.sta(station.channel + 1)), w.special.x_right);
    if (!(b - a > 0)) return;
    // The face's ground line moves; its deck and the road over it stay.
    MD_NXS_I(face.node, face.section, w.xs2);
    SE_LINE line = w.xs2.PS(1);
    SED_SE_ADJ_SE(w.special.ws, w.special, a, b, station, floor, dz, line, false);
    SeDataRecord& se = MOD_DATA.SE_DATA(face.section);
    if (se.LINE.size() >= 1) sed_store_line(line, se.LINE(1));
    if (face.section <= MOD_SED.xs.size()) {
        SedXsRecord& x = MOD_SED.xs(face.section);
        MD_NXS_I(face.node, face.section, w.xs2);
        x.bed_low = lowest_between(w.xs2, Real(x.bed_left), Real(x.bed_right));
    }
}

void SED_XSEC_ADJ(const SedCursor& cursor, const SedReachRecord& reach, const SedHyd& hyd,
                  SedXsRecord& xs, const SedStationRecord& station, SedTransfer& transfer,
                  const Vec1<WsProfRecord>& profile_records) {
    SedRun& run = MOD_SED.run;
    SedWork& w = SED_WORK;
    const R8 M = xs.deposited + xs.deposited_out;
    if (!within_markers(M)) stop_at("Undefined sediment mass adjust at", cursor.node);
    const R8 gamma = SED_REACH::unit_weight(reach);
    const R8 V = gamma > 0 ? M / gamma : 0;
    const bool gain = V >= 0;
    const Real H = width_at(transfer.xs, gain), Hu = width_at(transfer.us_xs, gain),
               Hd = width_at(transfer.ds_xs, gain);
    const Real Lu = Real(xs.us_length), Ld = Real(xs.ds_length);
    // Plan area over which the change spreads: the control volume's change when its sections
    // move together, on the basis of its volume (average end areas with the linear option).
    const Real K = bool(MOD_SED.linear_volume)
                       ? (Ld * (H + Hd) + Lu * (H + Hu)) / 4
                       : (Ld * Hd + Lu * Hu) / 8 + Real(3.0 / 8.0) * H * (Lu + Ld);
    // No width to spread over: the mass waits for a section that has one.
    if (!(K > 0)) return;
    const Real dz_wanted = Real(V) / K;
    if (!(std::fabs(dz_wanted) <= LARGEST_CHANGE))
        stop_at("Unrealistic vertical adjustment at", cursor.node);
    // Changes below the resolution wait for later increments.
    const Real P =
        sed_adjust_resolution(w.xs.ELEV.LOWEST(1), bool(run.last_increment), Real(run.min_adjust));
    if (std::fabs(dz_wanted) <= P) return;
    SED_US_DS_PT(cursor, transfer);
    const Real zb = lowest_between(w.xs, Real(xs.bed_left), Real(xs.bed_right));
    xs.at_limit = zb - xs.floor < AT_FLOOR;
    const Real dz = std::max(dz_wanted, -(zb - Real(xs.floor)));
    if (dz < 0 && -dz <= AT_FLOOR) return;
    if (bool(run.recomputed)) xs.bed_low_update = zb;
    const R8 dep_sum = xs.deposited + xs.deposited_out;
    const R8 s = dep_sum != 0 ? std::clamp(xs.deposited / dep_sum, R8(0), R8(1)) : R8(1);
    const int slot = cursor.section;
    // The change the moved points carry: the floor's cut, then what the water surface and the
    // floor kept from the points of the band.
    Real dz_applied = dz;
    if (bridge_face(cursor.node)) {
        SED_SE_ADJ_SPECIAL(cursor, station, Real(xs.floor), dz, profile_records);
    } else {
        SE_LINE adjusted;
        SED_SE_ADJ(hyd, station, Real(xs.floor), dz, w.xs.PS(1), adjusted, bool(xs.at_limit));
        if (bool(run.volume_correction))
            dz_applied =
                dz * sed_placed_share(hyd, station, Real(xs.floor), dz, w.xs.PS(1), adjusted);
        SeDataRecord& se = MOD_DATA.SE_DATA(slot);
        if (se.LINE.size() >= 1) sed_store_line(adjusted, se.LINE(1));
    }
    const int pslot = xs.paired_xs;
    if (bool(xs.paired) && pslot >= 1 && pslot <= MOD_DATA.SE_DATA.size()) {
        if (bridge_face(xs.paired_node) && pslot <= MOD_SED.xs.size()) {
            // The bridge's face beside the section moves with it, within its own band and above
            // its own floor.
            SedCursor face = cursor;
            face.node = xs.paired_node;
            face.section = pslot;
            SED_SE_ADJ_SPECIAL(face, MOD_SED.station(pslot), Real(MOD_SED.xs(pslot).floor), dz,
                               profile_records);
        } else {
            MD_NXS_I(xs.paired_node, pslot, w.xs2);
            SE_LINE paired;
            SED_SE_ADJ(hyd, station, Real(xs.floor), dz, w.xs2.PS(1), paired, bool(xs.at_limit));
            SeDataRecord& pse = MOD_DATA.SE_DATA(pslot);
            if (pse.LINE.size() >= 1) sed_store_line(paired, pse.LINE(1));
        }
    }
    // The bed measures of the changed section.
    SED_GET_XS_I(cursor, w.xs);
    U_XS_O(w.res2);
    U_XS_C(w.comp);
    w.comp.MODE = 0;
    HYDPAR(Real(xs.ref_elev), 1, w.xs, w.comp, w.res2);
    xs.bed_xs_area_2 = w.res2.FAILED ? Real(0) : w.res2.S.A(1);
    SED_XSEC_VOLUME(slot, transfer.us_xs, transfer.ds_xs, true);
    xs.deposited = 0;
    if (dz > 0) xs.deposited_out = 0;
    if (bool(run.volume_correction)) {
        // The mass the adjustment could not place waits for the next one: the change it cut
        // over the plan area the change was spread on. (The change of the section's own
        // control volume is no measure of it: the plan area holds the neighbours' shares too.)
        const R8 U = (R8(dz_wanted) - R8(dz_applied)) * R8(K) * gamma;
        xs.deposited = U * s;
        xs.deposited_out = U * (1 - s);
    }
    xs.bed_low = lowest_between(w.xs, Real(xs.bed_left), Real(xs.bed_right));
    xs.at_limit = xs.bed_low - xs.floor < AT_FLOOR;
    run.largest_change = std::max(run.largest_change, std::fabs(xs.bed_low - xs.bed_low_update));
}
