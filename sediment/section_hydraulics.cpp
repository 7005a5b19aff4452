/*
 * Builds the hydraulic record of each sediment section and keeps a sliding window of those records
 * along a transport walk. SED_LOOP_INIT fills the window at the start of a stretch, and
 * SED_LOOP_INC moves it one step and has the lead cursor compute records ahead of the current one.
 * Each record comes from SED_HYD_Q, which takes the section geometry and the stage of the last
 * profile and distributes the flow in SED_Q_DIST. SED_HYD then weights the window into one average
 * record. The window and the work sections live in SED_WORK and the window counters in
 * MOD_SED.run, so SED_LOOP_INIT has to run before SED_LOOP_INC or SED_HYD.
 */
#include "sediment/section_hydraulics.hpp"

#include "runtime/format_io.hpp"
#include "runtime/units.hpp"
#include "sediment/section_step.hpp"
#include "sediment/sediment_run.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/result_records.hpp"
#include "shell/table_search.hpp"
#include "structures/opening_analysis.hpp"
#include "xsection/ground_summary.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Water surface the last profile computation left for a section.
Real stage_of(const Vec1<WsProfRecord>& records, int section) {
    // A section number outside the records gives UNSET instead of an out-of-range read.
    if (section < 1 || section > records.size()) return UNSET;
    return records(section).r(WSP::CONTROL_WS);
}

[[noreturn]] void no_flow(const NodeRecord& node) {
    const SedRun& run = MOD_SED.run;
    // mwr_fatal does not come back, so the debug lines have to go out before it.
    if (run.debug_level > 2) {
        const int u = run.debug_unit;
        rt::write_record_text(u, "");
        rt::write_record_text(u, " No flow in channel (channel overfilled with sediment)");
        rt::write_record_text(u, " at river/station " + node.river.str() + node.station.str());
    }
    mwr_fatal({" No flow in channel", " (channel may have overfilled with sediment)",
               " at river/station " + std::string(node.river.trimmed()) + "    " +
                   std::string(node.station.trimmed())});
}

// The slot of sediment subsection k: the channel (between the movable-bed limits) is slot 2.
int slot_of(const SedStationRecord& st, int k) {
    // With four stations and channel = 2, subsections 1, 2, 3 take slots 1, 2, 3. With two
    // stations and channel = 1, the only subsection takes slot 2.
    return k - st.channel + 2;
}

// Grows the window to at least n records and never shrinks it. The old records are set aside and
// put back because assign refills the whole vector. Take references to window records after this
// call, as compute does.
void ensure_window(int n) {
    Vec1<SedHyd>& w = SED_WORK.window;
    if (w.size() >= n) return;
    std::vector<SedHyd> keep;
    keep.reserve(std::size_t(w.size()));
    for (long i = 1; i <= w.size(); ++i) keep.push_back(w(i));
    w.assign(n, SedHyd{});
    for (std::size_t i = 0; i < keep.size(); ++i) w(long(i) + 1) = keep[i];
}

void compute(SedCursor& c, int slot, const Vec1<WsProfRecord>& prof) {
    ensure_window(slot);
    SedHyd& h = SED_WORK.window(slot);
    // Read before SED_HYD_Q, which may move the cursor on to the second section of a bridge pair.
    // The widths below belong to the section where the cursor stood first.
    const int section = c.section;
    SED_HYD_Q(c, prof, h);
    SED_XSEC_WIDTH(h, MOD_SED.station(section), MOD_SED.xs(section));
}

// One walk section upstream, over a bridge's faces; the cursor stays when the section is the
// first of its stretch.
void step_up(SedCursor& c) {
    const SedTranRecord& tran = MOD_SED.tran(MOD_SED.run.cur_tran);
    SED_TRAN_INC(tran, c, -1);
    while (!c.end && c.flag(SED_NEAR::INSIDE_BRIDGE)) SED_TRAN_INC(tran, c, -1);
}

} // namespace

int sed_bridge_side(const NodeRecord& node, int section) {
    if (node.type != NT::BRIDGE || node.kind_index < 1 || node.kind_index > MOD_DATA.BR_DATA.size())
        return 0;
    // Side 1 is the section named by W_FACE; any other section at a bridge node counts as side 2.
    return section == MOD_DATA.BR_DATA(node.kind_index).W(BR::W_FACE) ? 1 : 2;
}

void SED_GET_XS_I(const SedCursor& cursor, XS_WORK& xs) {
    NodeRecord node;
    MD_NODE(cursor.node, node);
    if (node.type == NT::CROSS_SECTION) {
        MD_XS_I(cursor.node, xs);
        return;
    }
    const int side = sed_bridge_side(node, cursor.section);
    if (side == 0) return;
    // The face as the bridge computation sees it: its ground (with the piers) and deck, and
    // the road over it from the bridge node's own section on that side.
    SedWork& w = SED_WORK;
    // The bridge node's own sections lie next to each other: side 1 is xs_slot and side 2 is
    // xs_slot + 1. sed_stage finds the water surface by the same rule, so geometry and stage stay
    // matched.
    MD_NXS_I(cursor.node, node.xs_slot + side - 1, w.bound);
    BrRecord br;
    MD_BR(node.kind_index, br);
    if (bool(br.F.pier_section))
        MD_XS_PI(cursor.node, cursor.section, br.W(BR::W_PIER + side - 1), xs);
    else
        MD_NXS_I(cursor.node, cursor.section, xs);
    SE_LINE road;
    Real high = 0, low = 0;
    // The whole line: no station lies beyond the markers.
    I_W_SE(w.bound.PS(1), -UNSET_LIMIT, UNSET_LIMIT, road, high, low);
    // The road becomes the third point set, and the count has to say so before the section's ELEV
    // is worked out again below.
    xs.PS(3) = road;
    xs.N_POINT_SETS = 3;
    bool flag = false;
    SE_ELMIN(xs, -UNSET_LIMIT, UNSET_LIMIT, xs.ELEV, flag);
}

Real sed_stage(const SedCursor& cursor, const Vec1<WsProfRecord>& records) {
    NodeRecord node;
    MD_NODE(cursor.node, node);
    // The bridge computation leaves a face's water surface with the bridge node's own section
    // on that side.
    const int side = sed_bridge_side(node, cursor.section);
    return stage_of(records, side == 0 ? cursor.section : node.xs_slot + side - 1);
}

// Methods 0 and 1 call HYDPAR twice: first with fine slices for the effective depth and width,
// then with the subdivision stations alone for the values of each subsection. Other methods need
// only the second pass. xs, comp and res are working storage overwritten on the way; the second
// result is copied into hyd.
void SED_Q_DIST(Real stage, Real flow, XS_WORK& xs, XS_RESULT& res, XS_COMP& comp,
                const SedReachRecord& reach, SedHyd& hyd, const SedStationRecord& station) {
    xs.QD_WHOLE = true;
    xs.QD_REQUESTED = true;
    U_XS_C(comp);
    comp.FLOW_DISTRIBUTION = true;
    // Two to four stations give one to three subsections, which is what the three slots can hold.
    const int nsta = std::clamp(station.n, 2, 4);
    const int nsub = nsta - 1;
    const int method = SED_REACH::subdivision(reach);
    // Clears all slots first, because a section with fewer subsections does not write to every
    // slot and hyd may hold an earlier section.
    for (int s = 1; s <= 3; ++s) {
        hyd.sq(s) = hyd.sa(s) = hyd.swp(s) = hyd.sk(s) = hyd.sdepth(s) = hyd.sv(s) = 0;
        hyd.ratio(s) = hyd.swidth(s) = 0;
        hyd.eff_depth(s) = hyd.eff_width(s) = 0;
        hyd.depth(s) = hyd.width(s) = 0;
    }
    if (method == 0 || method == 1) {
        // Slices at every ground station and at the subdivision stations.
        std::vector<Real> sta;
        const SE_LINE& g = xs.PS(1);
        // Takes only stations beyond the last one taken, so a vertical wall with a repeated
        // station makes no slice of zero width. The list stays sorted, as the binary search below
        // requires.
        for (int i = 1; i <= g.N; ++i)
            if (sta.empty() || g.STA(i) > sta.back()) sta.push_back(g.STA(i));
        for (int k = 1; k <= nsta; ++k) {
            const Real x = Real(station.sta(k));
            auto at = std::lower_bound(sta.begin(), sta.end(), x);
            if (at == sta.end() || *at != x) sta.insert(at, x);
        }
        const int n = std::min<int>(int(sta.size()), QD_STA_MAX);
        for (int i = 1; i <= n; ++i) xs.QD_STA(i) = sta[std::size_t(i - 1)];
        xs.QD_N = n;
        HYDPAR(stage, flow, xs, comp, res);
        if (!res.FAILED) {
            for (int k = 1; k <= nsub; ++k) {
                const Real a = Real(station.sta(k)), b = Real(station.sta(k + 1));
                Real sum = 0, total = 0;
                for (int i = 1; i < n; ++i) {
                    // A slice belongs to the subsection that holds its midpoint, so it is never
                    // counted in two.
                    const Real mid = (res.QD_STA(i) + res.QD_STA(i + 1)) / 2;
                    if (!(mid > a && mid < b) || !below_unset(res.QD_Q(i))) continue;
                    const Real A = res.QD_A(i), w = res.QD_STA(i + 1) - res.QD_STA(i);
                    if (!(A > 0) || !(w > 0)) continue;
                    const Real y = A / w;
                    // Each slice is weighted by A * y^(2/3), its conveyance without roughness. Two
                    // slices 10 wide with depths 1 and 8 weigh 10 and 320. The effective depth is
                    // then 2570 / 330, about 7.8, and the effective width 330 / 7.8^(5/3), about
                    // 10.8, so the deep part dominates.
                    const Real W = A * std::pow(y, Real(2.0 / 3.0));
                    sum += W;
                    total += y * W;
                }
                const int s = slot_of(station, k);
                if (sum > 0) {
                    hyd.eff_depth(s) = total / sum;
                    hyd.eff_width(s) = sum / std::pow(hyd.eff_depth(s), Real(5.0 / 3.0));
                }
            }
        }
    }
    // The properties with the subdivision stations as the slices.
    for (int k = 1; k <= nsta; ++k) xs.QD_STA(k) = Real(station.sta(k));
    xs.QD_N = nsta;
    HYDPAR(stage, flow, xs, comp, res);
    hyd.res = res;
    hyd.q = flow;
    hyd.ws = stage;
    hyd.n_sub = nsub;
    // The flows become UNSET here, while the depths and widths keep the zeros set at the start.
    if (res.FAILED) {
        // No water in the section: every subsection is without flow.
        for (int s = 1; s <= 3; ++s) hyd.sq(s) = UNSET;
        hyd.eg = UNSET;
        hyd.K = 0;
        hyd.sf = 0;
        return;
    }
    hyd.eg = res.S.EG;
    hyd.x_left = res.X_LEFT_WET;
    hyd.x_right = res.X_RIGHT_WET;
    hyd.n_ch = res.N_CHANNEL;
    hyd.froude_ch = res.S.FROUDE_CH;
    hyd.K = res.S.K(1);
    // Friction slope from the conveyance: a flow of 1000 with K = 20000 gives 0.05 squared, or
    // 0.0025. A zero or unset K gives slope 0 instead of a division by it.
    hyd.sf = hyd.K > 0 && below_unset(hyd.K) ? (flow / hyd.K) * (flow / hyd.K) : Real(0);
    for (int k = 1; k <= nsub; ++k) {
        const int s = slot_of(station, k);
        hyd.sq(s) = res.QD_Q(k);
        hyd.sa(s) = res.QD_A(k);
        hyd.swp(s) = res.QD_WP(k);
        hyd.sk(s) = res.QD_K(k);
        hyd.sdepth(s) = res.QD_DEPTH(k);
        hyd.sv(s) = res.QD_V(k);
        // Hydraulic radius, area over wetted perimeter; UNSET where there is no perimeter to
        // divide by.
        hyd.ratio(s) = hyd.swp(s) > 0 && below_unset(hyd.swp(s)) && below_unset(hyd.sa(s))
                           ? hyd.sa(s) / hyd.swp(s)
                           : UNSET;
        hyd.swidth(s) = res.QD_STA(k + 1) - res.QD_STA(k);
    }
    for (int s = 1; s <= 3; ++s) {
        // Method 1 takes the effective depth and width, method 2 the depth of the slice and method
        // 3 the hydraulic radius. Methods 2 and 3 share the full distance between the stations as
        // width, not the wetted part of it.
        switch (method) {
        case 1:
            hyd.depth(s) = hyd.eff_depth(s);
            hyd.width(s) = hyd.eff_width(s);
            break;
        case 2:
            hyd.depth(s) = hyd.sdepth(s);
            hyd.width(s) = hyd.swidth(s);
            break;
        case 3:
            hyd.depth(s) = hyd.ratio(s);
            hyd.width(s) = hyd.swidth(s);
            break;
        default:
            hyd.depth(s) = hyd.width(s) = UNSET;
            break;
        }
    }
    // A section of one subsection has it in all three slots.
    if (nsub == 1) {
        for (int s : {1, 3}) {
            hyd.sq(s) = hyd.sq(2);
            hyd.sa(s) = hyd.sa(2);
            hyd.swp(s) = hyd.swp(2);
            hyd.sk(s) = hyd.sk(2);
            hyd.sdepth(s) = hyd.sdepth(2);
            hyd.sv(s) = hyd.sv(2);
            hyd.ratio(s) = hyd.ratio(2);
            hyd.swidth(s) = hyd.swidth(2);
            hyd.eff_depth(s) = hyd.eff_depth(2);
            hyd.eff_width(s) = hyd.eff_width(2);
            hyd.depth(s) = hyd.depth(2);
            hyd.width(s) = hyd.width(2);
        }
    }
}

void SED_SECTION_HYD(const SedCursor& cursor, const Vec1<WsProfRecord>& profile_records,
                     SedHyd& hyd) {
    // w.xs, w.res and w.comp are shared by all sections and overwritten by each call; what must
    // last is in hyd.
    SedWork& w = SED_WORK;
    SED_GET_XS_I(cursor, w.xs);
    NodeRecord node;
    MD_NODE(cursor.node, node);
    MWR_STND(node.river.view(), node.reach_name.view(), node.station.view(), 0, node.type,
             node.node_name.view());
    SED_Q_DIST(sed_stage(cursor, profile_records), node.flow, w.xs, w.res, w.comp,
               MOD_SED.reach(cursor.reach), hyd, MOD_SED.station(cursor.section));
    // Both a failed distribution and a dry channel end the run here, so callers go on only with a
    // positive channel flow.
    const Real q = hyd.channel_q();
    if (!(q > 0) || is_unset(q)) no_flow(node);
}

// Chooses between the single section and a bridge pair. With averaging on, a cursor at a bridge
// node takes positions 3 and 4, and one with the bridge just downstream takes positions 1 and 2.
void SED_HYD_Q(SedCursor& cursor, const Vec1<WsProfRecord>& profile_records, SedHyd& hyd) {
    if (bool(MOD_SED.run.bridge_average)) {
        NodeRecord node;
        MD_NODE(cursor.node, node);
        if (node.type == NT::BRIDGE) return SED_HYD_Q_BR(cursor, 3, 4, profile_records, hyd);
        if (cursor.flag(SED_NEAR::BRIDGE_DS))
            return SED_HYD_Q_BR(cursor, 1, 2, profile_records, hyd);
    }
    SED_SECTION_HYD(cursor, profile_records, hyd);
}

void SED_HYD_Q_BR(SedCursor& cursor, int first, int last, const Vec1<WsProfRecord>& profile_records,
                  SedHyd& hyd) {
    SedWork& w = SED_WORK;
    const SedTranRecord& tran = MOD_SED.tran(MOD_SED.run.cur_tran);
    for (int position = first; position <= last; ++position) {
        // Steps between the two sections only, so the cursor is left on the second one.
        if (position > first) SED_TRAN_INC(tran, cursor, 1);
        SED_SECTION_HYD(cursor, profile_records, w.pair(position - first + 1));
    }
    // The pair's average, with the section outside the bridge as its own record.
    if (first == 1)
        sed_hyd_average(w.pair, 2, 1, hyd, 0, Real(0.5), Real(0.5), 0, Real(0.5), Real(0.5));
    else
        sed_hyd_average(w.pair, 2, 2, hyd, Real(0.5), Real(0.5), 0, Real(0.5), Real(0.5), 0);
}

// Fills the window from the current section downstream, D + 1 records but at least two, stopping
// early at a structure or at the end of the record. run.position is the index of the current
// section, run.filled the number of records computed and run.window_count the number that take
// part in the average. With D = 2 and no structure near, they become 1, 3 and 3.
void SED_LOOP_INIT(SedCursor& cur, SedCursor& lead, const Vec1<WsProfRecord>& prof) {
    SedRun& run = MOD_SED.run;
    const SedTranRecord& tran = MOD_SED.tran(run.cur_tran);
    const int D = SED_REACH::window_ds(MOD_SED.reach(cur.reach));
    run.window_count = 0;
    run.filled = 0;
    const int repeats = std::max(D + 1, 2);
    for (int r = 1; r <= repeats; ++r) {
        ++run.filled;
        run.window_count = run.filled;
        compute(lead, run.filled, prof);
        if (r == repeats || lead.flag(SED_NEAR::STRUCT_DS)) break;
        SED_TRAN_INC(tran, lead, sed_walk_step(lead));
        if (lead.end) break;
    }
    // With no downstream window the second record is only held ready for the next step and must
    // stay out of the average.
    if (D == 0) run.window_count = 1;
    run.position = 1;
}

void SED_LOOP_INC(SedCursor& cur, SedCursor& lead, const Vec1<WsProfRecord>& prof, bool& done) {
    SedRun& run = MOD_SED.run;
    SedWork& w = SED_WORK;
    const SedTranRecord& tran = MOD_SED.tran(run.cur_tran);
    done = false;
    const int E = run.position;
    SED_TRAN_INC(tran, cur, sed_walk_step(cur));
    if (cur.end) {
        done = true;
        return;
    }
    // A structure upstream begins a new stretch: no window reaches across it.
    if (cur.flag(SED_NEAR::STRUCT_US)) {
        // The lead cursor goes back to the current section, and SED_LOOP_INIT restarts all three
        // counters.
        lead = cur;
        SED_LOOP_INIT(cur, lead, prof);
        return;
    }
    const SedReachRecord& reach = MOD_SED.reach(cur.reach);
    const int U = SED_REACH::window_us(reach), D = SED_REACH::window_ds(reach);
    // More records lie upstream than the reach wants, so the oldest fall out. With U = 1, E = 2
    // and four filled, records 2 to 4 move to 1 to 3. The old current record lands at U and the
    // new one at U + 1.
    if (E > U) {
        const int drop = E - U;
        for (int j = 1; j + drop <= run.filled; ++j) w.window(j) = w.window(j + drop);
        run.window_count -= drop;
        run.filled -= drop;
        run.position = U + 1;
    } else {
        if (E < U) {
            // Entering a reach with a larger upstream window: take in the walk sections
            // upstream that the stretch holds.
            SedCursor scan = cur;
            int found = 0;
            while (found < U && !scan.flag(SED_NEAR::STRUCT_US)) {
                SedCursor next = scan;
                step_up(next);
                if (next.end) break;
                scan = next;
                ++found;
            }
            // The window already holds E records upstream of the new section. With U = 3, E = 1
            // and three sections found, two are added: the old records shift up by two and the
            // position goes from 1 to 3, then to 4 below.
            const int add = found - E;
            if (add > 0) {
                ensure_window(run.filled + add);
                // Copies from the top down, because the ranges overlap and an upward loop would
                // overwrite records not yet moved.
                for (int j = run.filled; j >= 1; --j) w.window(j + add) = w.window(j);
                // The scan ended on the section farthest upstream, so the new records are computed
                // walking downstream from there into slots 1 to add.
                w.walk = scan;
                for (int j = 1; j <= add; ++j) {
                    compute(w.walk, j, prof);
                    if (j < add) SED_TRAN_INC(tran, w.walk, sed_walk_step(w.walk));
                }
                run.window_count += add;
                run.filled += add;
                run.position += add;
            }
        }
        ++run.position;
    }
    // Keeps at least one record beyond the current section even when D is 0, and stops at a
    // structure or at the end of the walk.
    while (run.filled - run.position < std::max(D, 1) && !lead.flag(SED_NEAR::STRUCT_DS) &&
           !lead.end) {
        SED_TRAN_INC(tran, lead, sed_walk_step(lead));
        if (lead.end) break;
        ++run.filled;
        compute(lead, run.filled, prof);
    }
    // Leaves records held only for the next step out of the average: with D = 0, position 2 and
    // three filled, the count is 2.
    run.window_count = run.position + std::min(D, run.filled - run.position);
}

// Starts from a copy of record a, so whatever is not summed below, such as the stage, energy grade
// and effective depths, stays that of a. Only slot 2 is averaged; slots 1 and 3 of the summed
// fields end as zero. The weights apply to each record and not to a whole side, so a caller with
// several records on a side divides first. The friction slope has its own weights.
void sed_hyd_average(Span1<const SedHyd> W, int count, int a, SedHyd& avg, Real w_up, Real w_own,
                     Real w_down, Real s_up, Real s_own, Real s_down) {
    avg = W(a);
    for (int s = 1; s <= 3; ++s) {
        avg.sq(s) = avg.sa(s) = avg.swp(s) = avg.sk(s) = avg.sdepth(s) = avg.sv(s) = 0;
        avg.swidth(s) = avg.depth(s) = avg.width(s) = 0;
    }
    avg.sf = 0;
    for (int j = 1; j <= count; ++j) {
        const SedHyd& r = W(j);
        const Real w = j < a ? w_up : j == a ? w_own : w_down;
        const Real ws = j < a ? s_up : j == a ? s_own : s_down;
        avg.sq(2) += w * r.sq(2);
        avg.sa(2) += w * r.sa(2);
        avg.swp(2) += w * r.swp(2);
        avg.sk(2) += w * r.sk(2);
        avg.sdepth(2) += w * r.sdepth(2);
        avg.sv(2) += w * r.sv(2);
        avg.swidth(2) += w * r.swidth(2);
        avg.depth(2) += w * r.depth(2);
        avg.width(2) += w * r.width(2);
        avg.sf += ws * r.sf;
    }
}

void SED_HYD_AVE(int count, int a, SedHyd& avg, Real w_up, Real w_own, Real w_down, Real s_up,
                 Real s_own, Real s_down) {
    sed_hyd_average(SED_WORK.window, count, a, avg, w_up, w_own, w_down, s_up, s_own, s_down);
}

void SED_HYD(const SedReachRecord& reach, const SedXsRecord& xs, SedHyd& average) {
    const SedRun& run = MOD_SED.run;
    const int n = run.window_count, a = run.position;
    Real own = 0, up = 0, down = 0, s_own = 0, s_up = 0;
    // A window of one record also comes through here, since position 1 is tested before the last
    // position. The slope is the section's own, as there is no upstream record to share it with.
    if (a == 1) {
        own = SED_REACH::w_first_own(reach);
        down = SED_REACH::w_first_down(reach);
        s_own = 1;
    } else if (a == n) {
        own = SED_REACH::w_last_own(reach);
        up = SED_REACH::w_last_up(reach);
        s_own = Real(0.5);
        s_up = Real(0.5);
    } else {
        own = SED_REACH::w_own(reach);
        up = SED_REACH::w_up(reach);
        down = SED_REACH::w_down(reach);
        s_own = Real(0.5);
        s_up = Real(0.5);
    }
    // The reach gives one weight for a whole side, which is split evenly over its records. With a
    // = 3, an upstream weight of 0.25 becomes 0.125 for each of two records, and the slope weight
    // 0.5 becomes 0.25.
    if (a - 1 > 1) {
        up /= Real(a - 1);
        s_up /= Real(a - 1);
    }
    if (n - a > 1) down /= Real(n - a);
    SED_HYD_AVE(n, a, average, up, own, down, s_up, s_own, 0);
    // Replaces the averaged slope by the fall of the energy grade from the record upstream: 101.0
    // to 100.5 over 500 gives 0.001. It needs a record upstream and a length above zero.
    if (bool(run.upstream_slope) && a > 1 && xs.us_length > 0) {
        const Vec1<SedHyd>& W = SED_WORK.window;
        average.sf = (W(a - 1).eg - W(a).eg) / Real(xs.us_length);
    }
}
