/*
 * Moves sediment, class by class, down the river network for one time increment. SED_TRANS takes
 * the transport records in index order: it seeds transfer.in, sizes the hydraulics window and lets
 * SED_SEG walk the sections, where what leaves one section enters the next. At the end of a record
 * SED_SEG_END adds the remainder to the downstream junction, from which later records draw their
 * share. SED_TRANS_END then closes the increment for bed and storage areas. Progress lives in the
 * shared MOD_SED and SED_WORK, so the order of calls matters.
 */
#include "sediment/reach_transport.hpp"

#include "output/mod_hdf_output.hpp"
#include "sediment/bed_adjustment.hpp"
#include "sediment/results_file.hpp"
#include "sediment/section_hydraulics.hpp"
#include "sediment/section_step.hpp"
#include "sediment/sediment_rows.hpp"
#include "sediment/sediment_run.hpp"
#include "sediment/sediment_tables.hpp"
#include "shell/constants.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/model/profile_data.hpp"

#include <algorithm>
#include <cmath>

namespace {

// Cubic feet per second for an hour in one acre-foot: storage volumes are in acre-feet, the
// weir exchange carries loads per cfs-hour.
constexpr R8 CFS_HOURS_PER_ACRE_FOOT = R8(SQUARE_FEET_PER_ACRE) / SECONDS_PER_HOUR;

// Class shares of a load at log-load x, from the class columns of the load's rating points.
void class_shares(const SedLoadRecord& load, R8 x, Fix1<R8, SED_GRAIN_CLASSES>& share) {
    share.fill(0);
    const int n = load.rating_points;
    // Without rating points the shares stay zero, and SED_GET_LOAD then adds nothing, even when a
    // load series is given.
    if (n < 1) return;
    Vec1<Real> axis(n, 0), column(n, 0);
    // The axis is the logarithm of the load, not of the flow, because a load taken from a series
    // has no flow to look up.
    for (int j = 1; j <= n; ++j) axis(j) = Real(load.rating_2(j));
    R8 sum = 0;
    for (int i = 1; i <= SED_GRAIN_CLASSES; ++i) {
        for (int j = 1; j <= n; ++j) column(j) = Real(load.rating_load(i, j));
        int hint = 1;
        Real v = 0;
        SEDLIBARRAYINTERPOLATE(axis, column, n, Real(x), hint, v);
        // Interpolated values below zero are cut off, so a share cannot be negative.
        share(i) = std::max(R8(0), R8(v));
        sum += share(i);
    }
    // The class values give the division of the load, whether written as fractions or
    // percents.
    if (sum > 0)
        for (int i = 1; i <= SED_GRAIN_CLASSES; ++i) share(i) /= sum;
}

} // namespace

void SED_GET_LOAD(int node, const SedLoadRecord& load, Fix1<R8, SED_GRAIN_CLASSES>& out) {
    const SedRun& run = MOD_SED.run;
    const int k = run.entry;
    R8 x = 0;
    bool any = false;
    if (bool(load.series_given)) {
        const R8 L = k >= 1 && k <= load.series.size() ? load.series(k) : 0;
        // A series value of zero or less brings no load.
        if (L > 0) {
            // Both sources deliver x as a natural logarithm, so the class lookup and the exp below
            // serve either one.
            x = std::log(L);
            any = true;
        }
    } else {
        R8 Q = 0;
        if (bool(load.lateral) && load.boundary >= 1 && load.boundary <= MOD_UN_DATA.lat.size()) {
            const LatHydroRecord& lat = MOD_UN_DATA.lat(load.boundary);
            Q = k >= 1 && k <= lat.flow.size() ? lat.flow(k) : 0;
            if (bool(lat.has_ds)) {
                // Places count from 1 at the upstream node: with us_node = 10, node 12 is place 3.
                // A place beyond the weights takes no flow and so no load.
                const int place = node - lat.us_node + 1;
                // The first place of a uniform lateral inflow takes no load.
                if (place <= 1) return;
                Q *= place <= lat.weight.size() ? lat.weight(place) : 0;
            }
        } else {
            NodeRecord nd;
            MD_NODE(node, nd);
            Q = nd.flow;
        }
        // Without flow the rating curve gives no load.
        if (Q > 0 && load.rating_points >= 1) {
            const R8 q = std::log(Q);
            const int n = load.rating_points;
            // The curve holds natural logarithms of flow and load. At or above its last point the
            // last load is held instead of being extrapolated.
            if (q < load.rating_q(n)) {
                Vec1<Real> xs(n, 0), ys(n, 0);
                for (int j = 1; j <= n; ++j) {
                    xs(j) = Real(load.rating_q(j));
                    ys(j) = Real(load.rating_2(j));
                }
                int hint = 1;
                Real v = 0;
                SEDLIBARRAYINTERPOLATE(xs, ys, n, Real(q), hint, v);
                x = v;
            } else {
                x = load.rating_2(n);
            }
            any = true;
        }
    }
    if (!any) return;
    const R8 L = std::exp(x);
    Fix1<R8, SED_GRAIN_CLASSES> share{};
    class_shares(load, x, share);
    // L is a load per day and the increment is in hours: 240 a day over 6 hours brings 60, divided
    // by the shares. Adding to out lets several loads at one section sum up.
    for (int i = 1; i <= SED_GRAIN_CLASSES; ++i) out(i) += share(i) * L * run.increment / 24;
}

void SED_LOAD_JUNC_SOLVE(int j, Vec1<JunctionRecord>& junctions) {
    SedStrucRecord& junction = MOD_SED.struc_1(j);
    const JunctionRecord& J = junctions(j);
    // Five is the number of branch columns a junction stores. With no leaving reach both share
    // loops are skipped, and all five columns are set to zero.
    const int nds = std::clamp(J.n_ds, 0, 5);
    // The load divides as the flow does among the reaches that leave the junction.
    Fix1<R8, 5> share{};
    R8 total = 0;
    for (int b = 1; b <= nds; ++b) {
        NodeRecord nd;
        if (J.ds_start_node(b) >= 1) {
            MD_NODE(J.ds_start_node(b), nd);
            share(b) = std::max(Real(0), nd.flow);
        }
        total += share(b);
    }
    // Flows of 300, 100 and -50 give shares of 0.75, 0.25 and 0, since reversed flow counts as
    // none. When no branch has flow, each takes an equal part so that the load is not lost.
    for (int b = 1; b <= nds; ++b) share(b) = total > 0 ? share(b) / total : R8(1) / nds;
    for (int i = 1; i <= SED_GRAIN_CLASSES; ++i)
        for (int b = 1; b <= 5; ++b)
            junction.branch(i, b) = b <= nds ? share(b) * junction.load(i) : 0;
}

void SED_LOAD_JUNC(const SedTranRecord& tran, Fix1<R8, SED_GRAIN_CLASSES>& load,
                   Vec1<JunctionRecord>& junctions) {
    const int j = tran.us_junction;
    if (j < 1 || j > MOD_SED.struc_1.size() || j > junctions.size()) return;
    SedStrucRecord& junction = MOD_SED.struc_1(j);
    // The first record to leave the junction divides what SED_SEG_END has gathered, and later ones
    // read the stored result. Records flowing into a junction therefore have to be walked before
    // any that leaves it: mass added while solved is set reaches no branch.
    if (!junction.solved) {
        SED_LOAD_JUNC_SOLVE(j, junctions);
        junction.solved = true;
    }
    const int b = std::clamp(tran.us_branch, 1, 5);
    for (int i = 1; i <= SED_GRAIN_CLASSES; ++i) load(i) = junction.branch(i, b);
}

void SED_TRANS_US_LOAD(const SedTranRecord& tran, Vec1<JunctionRecord>& junctions,
                       SedTransfer& transfer) {
    if (tran.n_rows < 1) return;
    if (bool(tran.starts_boundary)) {
        const int slot = tran.nsec(2, 1);
        const SedXsRecord& xs = MOD_SED.xs(slot);
        if (!xs.attached_load) return;
        for (int i = 1; i <= std::min<int>(xs.n_load, SED_LOADS_PER_SECTION); ++i) {
            const int l = xs.load(i);
            if (l >= 1 && l <= MOD_SED.load.size() && bool(MOD_SED.load(l).upstream_boundary))
                SED_GET_LOAD(tran.nsec(1, 1), MOD_SED.load(l), transfer.in);
        }
    } else if (bool(tran.starts_junction)) {
        SED_LOAD_JUNC(tran, transfer.in, junctions);
    }
}

void SED_US_DS_PT(const SedCursor& cursor, SedTransfer& transfer) {
    // Relies on run.cur_tran, which SED_TRANS and SED_TRANS_END set before any call leads here.
    // The steps below move copies, so the caller's cursor stays put.
    const SedTranRecord& tran = MOD_SED.tran(MOD_SED.run.cur_tran);
    transfer.node = cursor.node;
    transfer.xs = cursor.section;
    SedCursor up = cursor;
    SED_TRAN_INC(tran, up, -1);
    if (up.end || cursor.flag(SED_NEAR::STRUCT_US)) {
        transfer.us_node = transfer.us_xs = 0;
    } else {
        transfer.us_node = up.node;
        transfer.us_xs = up.section;
    }
    SedCursor down = cursor;
    SED_TRAN_INC(tran, down, 1);
    if (down.end || cursor.flag(SED_NEAR::STRUCT_DS)) {
        transfer.ds_node = transfer.ds_xs = 0;
    } else {
        transfer.ds_node = down.node;
        transfer.ds_xs = down.section;
    }
}

void sed_weir_exchange(Real t, Real Q, Real hours, Fix1<R8, SED_GRAIN_CLASSES>& out,
                       SedStrucRecord& storage) {
    if (t < 0) {
        // Water returns from the storage area with its concentration.
        for (int i = 1; i <= SED_GRAIN_CLASSES; ++i) {
            // The concentration is mass per cfs-hour, so hours times flow times concentration is a
            // mass. storage.load is the net gain of the increment and may go below zero here.
            const R8 m = R8(hours) * std::fabs(t) * storage.conc(i);
            out(i) += m;
            storage.load(i) -= m;
        }
    } else if (t + Q > 0) {
        // The weir's part of the combined flow: t = 50 with Q = 150 takes 50 / 200, a quarter of
        // every class.
        const R8 f = R8(t) / (R8(t) + R8(Q));
        for (int i = 1; i <= SED_GRAIN_CLASSES; ++i) {
            // The storage area has to be credited first, because the next line shrinks the out(i)
            // that both amounts are taken from.
            storage.load(i) += f * out(i);
            out(i) -= f * out(i);
        }
    }
}

void SED_SEG_LW(const SedTranRecord& tran, const SedCursor& cursor, Real Q, SedTransfer& transfer) {
    ModSed& s = MOD_SED;
    const int d = cursor.node;
    const int weirs = std::min<int>(tran.n_lw, tran.lw.extent2());
    for (int k = 1; k <= weirs; ++k) {
        const int weir = tran.lw(1, k), first = tran.lw(2, k), last = tran.lw(3, k);
        if (d < first || d > last) continue;
        if (weir < 1 || weir > MOD_DATA.LW_DATA.size() || weir > MOD_LW.rec.size()) continue;
        const LwRecord& rec = MOD_DATA.LW_DATA(weir);
        const LwWork& w = MOD_LW.rec(weir);
        // Only a weir into a storage area exchanges sediment.
        const int area = rec.F.storage;
        if (!bool(rec.F.storage_switch) || area < 1 || area > s.struc_2.size()) continue;
        // The count of headwater places is capped at the size of the work array that hw_q is read
        // from.
        const int places = std::min<int>(rec.W(LW::W_HW_N), LW_WORK_SECTIONS);
        for (int h = 1; h <= places; ++h)
            if (rec.W(LW::W_HW_NODE + h - 1) == d)
                sed_weir_exchange(w.hw_q(h), Q, Real(s.run.increment), transfer.out,
                                  s.struc_2(area));
    }
}

void SED_SEG_END(const SedTranRecord& tran, SedTransfer& transfer) {
    if (!tran.ends_junction) return;
    const int j = tran.ds_junction;
    if (j < 1 || j > MOD_SED.struc_1.size()) return;
    SedStrucRecord& junction = MOD_SED.struc_1(j);
    // The load is in transfer.in, not out, because SED_SEG has already moved it there after the
    // last section. Adding lets several records meet at one junction.
    for (int i = 1; i <= SED_GRAIN_CLASSES; ++i) junction.load(i) += transfer.in(i);
}

void SED_SEG(int t, Vec1<JunctionRecord>&, Vec1<WsProfRecord>& profile_records) {
    ModSed& s = MOD_SED;
    SedRun& run = s.run;
    SedWork& w = SED_WORK;
    const SedTranRecord& tran = s.tran(t);
    SED_TRAN_INIT(tran, w.cur);
    w.lead = w.cur;
    if (w.cur.end) return;
    SED_LOOP_INIT(w.cur, w.lead, profile_records);
    bool done = false;
    while (!done) {
        const SedCursor& c = w.cur;
        SedXsRecord& xs = s.xs(c.section);
        const SedReachRecord& reach = s.reach(c.reach);
        const SedStationRecord& station = s.station(c.section);
        SED_HYD(reach, xs, w.average);
        SED_US_DS_PT(c, w.transfer);
        SED_XSEC(reach, w.average, w.cap, xs, station, w.transfer);
        SED_GET_XS_I(c, w.xs);
        SED_XSEC_ADJ(c, reach, w.window(run.position), xs, station, w.transfer, profile_records);
        // Has to run before the hand-over below, so that the next section receives the load less
        // what the weirs took or plus what they returned.
        if (bool(tran.has_lw)) SED_SEG_LW(tran, c, w.window(run.position).q, w.transfer);
        if (run.output_counter >= run.output_interval) SED_QW_WRITE_XSEC(run, xs, w.average);
        if (bool(MOD_HDF_OUTPUT.on)) SED_SEG_HDF_PACK(xs);
        // The outgoing load becomes the next section's incoming one, and out is cleared so that
        // nothing is counted twice.
        w.transfer.in = w.transfer.out;
        w.transfer.out.fill(0);
        SED_LOOP_INC(w.cur, w.lead, profile_records, done);
    }
    SED_SEG_END(tran, w.transfer);
}

void SED_TRANS(Vec1<JunctionRecord>& junctions, Vec1<WsProfRecord>& profile_records) {
    ModSed& s = MOD_SED;
    SedRun& run = s.run;
    SedWork& w = SED_WORK;
    for (int t = 1; t <= run.n_tran; ++t) {
        const SedTranRecord& tran = s.tran(t);
        // A record that starts at neither a boundary nor a junction enters with these zeros;
        // without the reset it would inherit the load of the record before.
        w.transfer.in.fill(0);
        w.transfer.out.fill(0);
        SED_TRANS_US_LOAD(tran, junctions, w.transfer);
        run.cur_tran = t;
        int n = 0, h = 0;
        for (int r = tran.first_reach; r <= tran.last_reach; ++r) {
            SedReachRecord& reach = s.reach(r);
            const int k = run.entry;
            // A flow-series entry without a temperature keeps the reach's.
            if (k >= 1 && k <= s.flow_3.size() && s.flow_3(k) > 0) reach.temperature = s.flow_3(k);
            n += reach.n_positions;
            h = std::max(h, SED_REACH::window_us(reach) + SED_REACH::window_ds(reach) + 1);
        }
        // The window needs the widest reach span plus one, but no more than all positions
        // together: 2 up and 2 down make h = 5 and a size of 6, or 3 if the record has only 3
        // positions. It has to be sized before SED_SEG starts reading it.
        const int size = std::max(1, std::min(h + 1, n));
        if (w.window.size() < size) w.window.assign(size, SedHyd{});
        SED_SEG(t, junctions, profile_records);
    }
    SED_TRANS_END();
}

void SED_TRANS_END_STORE(SedStrucRecord& storage, R8 volume) {
    // An acre-foot is 43560 / 3600 = 12.1 cfs-hours. For 100 acre-feet V is 1210, and a gain of
    // 605 at a concentration of 0.2 gives (605 + 242) / 1210 = 0.7.
    const R8 V = volume * CFS_HOURS_PER_ACRE_FOOT;
    // An empty storage area has no concentration to change.
    if (!(V > 0)) return;
    for (int i = 1; i <= SED_GRAIN_CLASSES; ++i)
        if (storage.load(i) != 0) storage.conc(i) = (storage.load(i) + V * storage.conc(i)) / V;
}

void SED_TRANS_END() {
    ModSed& s = MOD_SED;
    SedRun& run = s.run;
    SedWork& w = SED_WORK;
    // All sections take over their second bed area before the volume loop, so no volume is worked
    // out while some sections still hold the old one.
    for (SedXsRecord& x : s.xs) x.bed_xs_area = x.bed_xs_area_2;
    for (int t = 1; t <= run.n_tran; ++t) {
        run.cur_tran = t;
        const SedTranRecord& tran = s.tran(t);
        SedCursor c;
        SED_TRAN_INIT(tran, c);
        while (!c.end) {
            SED_US_DS_PT(c, w.transfer);
            SED_XSEC_VOLUME(c.section, w.transfer.us_xs, w.transfer.ds_xs, false);
            SED_TRAN_INC(tran, c, 1);
        }
    }
    for (int a = 1; a <= s.struc_2.size(); ++a) {
        StoRecord sto;
        MD_STORE(a, sto);
        SED_TRANS_END_STORE(s.struc_2(a), sto.R(STO::R_HEADER_1));
    }
}
