/*
 * Balances the sediment of one cross section over one time increment: for each grain class the
 * incoming mass is set against what the flow can carry, an excess settles and a shortfall is taken
 * from the bed. SED_EXNER5 works with a cover above a surface layer borrowed from the inactive
 * layer, while SED_EXNER_ACTIVE keeps a lasting surface layer of a chosen thickness. Both add the
 * loads, find a capacity per unit fraction, then run sub-steps through deposit and withdraw and
 * end in closing. The sub-steps add to transfer.out without clearing it, so whatever it holds on
 * entry is carried into the result. SED_WORK.cap_grad is scratch shared by unit_capacity and
 * layer_d50; neither may expect it to survive a call of the other.
 */
#include "sediment/bed_mixing.hpp"

#include "output/mod_hdf_output.hpp"
#include "runtime/endian.hpp"
#include "runtime/format_io.hpp"
#include "runtime/units.hpp"
#include "sediment/capacity_run.hpp"
#include "sediment/reach_transport.hpp"
#include "sediment/section_step.hpp"
#include "sediment/sediment_rows.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/table_search.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using Classes = Fix1<R8, SED_GRAIN_CLASSES>;

// Work arrays of one balance; rewritten at every call.
struct Balance {
    // U is the capacity of a bed made of one class alone, and P is U times the class's share of
    // the bed; both are rates until multiplied by a time step. MI and PS are masses per sub-step.
    // change_sub restarts in each sub-step and is added into change, while takeover runs on over
    // the whole balance for closing to use.
    Classes FA{}, U{}, P{}, Pc{}, MI{}, PS{}, allot{}, C{}, change_sub{}, change{}, takeover{};
    Fix1<R8, SED_GRAIN_CLASSES + 1> cov{}; // cover coverage of class k and all coarser classes
};

// Finds the reach by its node range, both ends included; with overlapping ranges the first reach
// in the table wins.
const SedReachRecord* reach_of(const SedXsRecord& xs) {
    const int node = xs.node;
    for (int r = 1; r <= MOD_SED.reach.size(); ++r)
        if (MOD_SED.reach(r).first_node <= node && node <= MOD_SED.reach(r).last_node)
            return &MOD_SED.reach(r);
    // A section that lies in no reach gives null, which passes_through takes as not being a reach
    // end.
    return nullptr;
}

// A section at the end of a reach whose load passes on unchanged.
bool passes_through(const SedXsRecord& xs) {
    if (!MOD_SED.run.pass_through) return false;
    const SedReachRecord* r = reach_of(xs);
    return r && xs.node == r->last_node;
}

// The loads attached to the section, besides the boundary loads that entered the transport
// record at its start.
void add_loads(const SedXsRecord& xs, const SedTransfer& transfer, Classes& in) {
    const SedRun& run = MOD_SED.run;
    const SedTranRecord* tran = run.cur_tran >= 1 && run.cur_tran <= MOD_SED.tran.size()
                                    ? &MOD_SED.tran(run.cur_tran)
                                    : nullptr;
    // True when the current transport record has already brought in the boundary load at this
    // section. Loads marked as upstream boundary are then skipped below, or they would count
    // twice.
    const bool entered =
        tran && bool(tran->starts_boundary) && tran->n_rows >= 1 && tran->nsec(2, 1) == transfer.xs;
    // An index outside the load table is ignored, so an unused entry in the section's list does no
    // harm.
    auto take = [&](int l) {
        if (l < 1 || l > MOD_SED.load.size()) return;
        const SedLoadRecord& load = MOD_SED.load(l);
        if (entered && bool(load.upstream_boundary)) return;
        SED_GET_LOAD(xs.node, load, in);
    };
    if (bool(xs.attached_load))
        for (int i = 1; i <= std::min<int>(xs.n_load, SED_LOADS_PER_SECTION); ++i) take(xs.load(i));
    // A lateral load that also stands in the section's list is not taken a second time: with a
    // list of 3 and 7 and lateral load 7, the last line adds nothing.
    bool listed = false;
    for (int i = 1; i <= std::min<int>(xs.n_load, SED_LOADS_PER_SECTION); ++i)
        listed = listed || xs.load(i) == xs.lateral_load;
    if (xs.lateral_load >= 1 && !listed) take(xs.lateral_load);
}

void debug_line(const std::string& s) {
    rt::write_record_text(MOD_SED.run.debug_unit, s);
}
// The debug writers return early on this test; the sub-step loops also ask it before formatting a
// row, which would otherwise cost time for each class in each sub-step.
bool debug() {
    return MOD_SED.run.debug_level >= 3;
}

void debug_heading(const SedXsRecord& xs) {
    if (!debug()) return;
    const int node = xs.node;
    std::string station, reach;
    if (node >= 1 && node <= MOD_DATA.NODE.size()) {
        station = MOD_DATA.NODE(node).station.str();
        reach = MOD_DATA.NODE(node).reach_name.str();
    }
    debug_line("");
    debug_line(" SEDIMENT BALANCE AT RIVER STATION " + station + "  REACH " + reach);
}

// The ten values must keep the number and order of both the title and the format's descriptors.
// Call it after unit_capacity and after the diameters are set in hyd, since it prints results of
// both.
void debug_hydraulics(const SedHyd& hyd, const SedCapacity& cap) {
    if (!debug()) return;
    debug_line("       VEL     SLOPE EFF DEPTH EFF WIDTH      CH n SHEAR STRESS USTAR (MPM)"
               " CH FROUDE       d50       d90");
    debug_line(rt::format("(3F10.4,F10.2,F10.4,2F12.5,F10.4,2F10.6)", hyd.channel_v(), hyd.sf,
                          hyd.eff_d(), hyd.eff_w(), hyd.n_ch, hyd.tau, cap.ustar, hyd.froude_ch,
                          hyd.d50, hyd.d90));
}

// Prints the layer totals as stored in xs, so the running sums must be up to date at the call;
// only the incoming mass is added up here. With a single class the total row is left out, as it
// would repeat the class row.
void debug_layers(const SedXsRecord& xs, const SedTransfer& transfer, const char* title) {
    if (!debug()) return;
    const SedRun& run = MOD_SED.run;
    if (title) debug_line(title);
    debug_line("  CL   FRAC IN    INACTIVE       COVER     SURFACE MASS IN TOTAL");
    R8 in = 0;
    for (int k = run.first_class; k <= run.last_class; ++k) {
        debug_line(rt::format("(I4,F10.5,4ES12.4)", k, xs.bed_frac(k), xs.inactive(k), xs.cover(k),
                              xs.surface(k), transfer.in(k)));
        in += transfer.in(k);
    }
    if (run.first_class < run.last_class)
        debug_line(rt::format("(A4,F10.5,4ES12.4)", " TOT", xs.frac_sum, xs.inactive_sum,
                              xs.cover_sum, xs.surface_sum, in));
}

// Rebuilds the totals from the class masses. This removes rounding gathered by the running updates
// in deposit and withdraw, and brings cover_nc_sum up to date, which those two do not touch.
void sum_layers(SedXsRecord& xs) {
    const SedRun& run = MOD_SED.run;
    xs.cover_sum = xs.surface_sum = xs.inactive_sum = 0;
    xs.cover_nc_sum = 0;
    for (int k = run.first_class; k <= run.last_class; ++k) {
        xs.cover_sum += xs.cover(k);
        if (k >= run.first_nc) xs.cover_nc_sum += xs.cover(k);
        xs.surface_sum += xs.surface(k);
        xs.inactive_sum += xs.inactive(k);
    }
}

// The capacity of a bed of each class alone, with the active layer's characteristic diameters.
// A channel whose capacity could not be computed (a hydraulic value the function needs is not
// set) has no balance: the run stops rather than take no capacity for 0.
void unit_capacity(const SedReachRecord& reach, SedGradation& grad, SedHyd& hyd, SedCapacity& cap,
                   const SedXsRecord& xs, const SedStationRecord& station, Classes& U) {
    // The fractions are overwritten in a copy so that grad keeps the real bed composition. With
    // every fraction at 1 the result is a capacity per unit fraction: a U of 200 for a class that
    // makes up 0.25 of the bed means a capacity of 50. The callers do that multiplication, and can
    // repeat it with new fractions in each sub-step without calling the transport function again.
    SedGradation& copy = SED_WORK.cap_grad;
    copy = grad;
    for (int c = 1; c <= 3; ++c)
        for (int k = 1; k <= NCLASS; ++k) copy.f(k, c) = 1;
    SED_TRANS_POT(reach, station, copy, hyd, cap);
    if (cap.unset_inputs[1]) {
        std::string where;
        if (xs.node >= 1 && xs.node <= MOD_DATA.NODE.size()) {
            const NodeRecord& n = MOD_DATA.NODE(xs.node);
            where = std::string(n.river.trimmed()) + "    " + std::string(n.station.trimmed());
        }
        mwr_fatal(
            {" The transport capacity of the channel cannot be computed at river/station " + where,
             " (a hydraulic value its transport function needs is not set)"});
    }
    for (int k = 1; k <= NCLASS; ++k) U(k) = cap.selected(k, 2);
}

// Median diameter of a layer's masses.
Real layer_d50(const Classes& masses) {
    // Only column 2 of the shared scratch gradation is filled and read; the other columns keep
    // what an earlier use left there.
    const SedRun& run = MOD_SED.run;
    SedGradation& copy = SED_WORK.cap_grad;
    Classes f{};
    SED_FRACTION(masses, 0, f, run.first_class, run.last_class);
    for (int k = 1; k <= NCLASS; ++k) copy.f(k, 2) = Real(f(k));
    SED_GET_DIAM(copy);
    return copy.d(SED_DIAM::D50, 2);
}

// Deposition of the sub-step excess D of class k: the share on the active width joins the
// cover, the rest settles outside the active width; what does not settle passes on.
void deposit(SedXsRecord& xs, SedTransfer& transfer, Balance& b, int k, R8 D, R8 Cd, R8 G) {
    // W1 is what settles and W its part on the active width. With MI = 10, D = 4, Cd = 0.5 and G =
    // 0.75, W1 is 2 and W is 1.5: 8 passes on, 1.5 joins the cover and 0.5 goes to deposited_out,
    // which together make up the 10 that came in. The sub-step change counts only the 1.5.
    const R8 W1 = D * Cd, W = W1 * G;
    xs.cover(k) += W;
    xs.cover_sum += W;
    transfer.out(k) += b.MI(k) - W1;
    xs.deposited += W;
    xs.deposited_out += std::max(R8(0), W1 - W);
    b.change_sub(k) += W;
}

// Erosion E (< 0) of class k from one layer of the bed (the LAYER masses and their SUM): the
// layer gives what E asks when it holds more, else all it holds, and is empty. What it gives
// leaves with the transfer out and counts against the deposited total and the sub-step change.
// Returns whether the layer held more than E asked.
bool withdraw(Fix1<R8, SED_GRAIN_CLASSES>& layer, R8& sum, SedXsRecord& xs, SedTransfer& transfer,
              Balance& b, int k, R8 e) {
    // A layer of 5 asked for -3 keeps 2 and returns true. A layer of 2 asked for -3 gives its 2
    // and returns false, and so does a layer of exactly 3, which ends empty. A class mass
    // therefore never goes below zero here.
    if (layer(k) + e > 0) {
        layer(k) += e;
        sum += e;
        transfer.out(k) -= e;
        xs.deposited += e;
        b.change_sub(k) += e;
        return true;
    }
    const R8 all = layer(k);
    transfer.out(k) += all;
    sum -= all;
    xs.deposited -= all;
    b.change_sub(k) -= all;
    layer(k) = 0;
    return false;
}

// Both balances end here, also when the load merely passes through. SED_EXNER5 sets merge_surface
// because its surface layer is only borrowed for the balance; SED_EXNER_ACTIVE leaves it false so
// that the surface lasts into the next one.
void closing(SedXsRecord& xs, SedTransfer& transfer, Balance& b, bool merge_surface) {
    const SedRun& run = MOD_SED.run;
    // The snapshots must be taken before the merge below empties the surface; the callers compute
    // the surface and inactive median diameters from them afterwards.
    xs.prev_surface = xs.surface;
    xs.prev_surface_sum = xs.surface_sum;
    xs.prev_inactive = xs.inactive;
    xs.prev_inactive_sum = xs.inactive_sum;
    for (int k = run.first_class; k <= run.last_class; ++k) {
        xs.out(k) = transfer.out(k);
        xs.change(k) = b.change(k);
        xs.out_acc(k) += transfer.out(k);
        xs.change_acc(k) += b.change(k);
        if (merge_surface) {
            xs.inactive(k) += xs.surface(k);
            xs.surface(k) = 0;
            // For classes below 6, mass that the cover took over from the surface during the
            // sub-steps returns to the inactive layer, limited to what the cover still holds. With
            // a takeover of 4 and a cover of 3 left, 3 goes back and the cover ends at 0. Coarser
            // classes stay in the cover.
            if (k < 6) {
                const R8 back = std::min(b.takeover(k), xs.cover(k));
                xs.cover(k) -= back;
                xs.inactive(k) += back;
            }
        }
    }
    sum_layers(xs);
}

} // namespace

// The capacity per unit fraction is found once, from the bed as it stands at the start; within the
// sub-steps only the active fractions change. The surface layer must be drawn from the inactive
// layer before the first sub-step, because erosion takes from cover and surface only.
void SED_EXNER5(const SedReachRecord& reach, SedGradation& grad, SedHyd& hyd, SedCapacity& cap,
                SedXsRecord& xs, const SedStationRecord& station, SedTransfer& transfer) {
    const SedRun& run = MOD_SED.run;
    const int first = run.first_class, fnc = run.first_nc, last = run.last_class;
    // At least one sub-step, since the increment and the incoming mass are divided by n.
    const int n = std::max(run.substeps, 1);
    const R8 A = xs.cv_area(1), gamma = SED_REACH::unit_weight(reach);
    const R8 tol = MOD_SED.tolerance;
    Balance b;
    debug_heading(xs);
    // Marked unset first, so a section whose load passes through does not show armoring left from
    // an earlier increment.
    xs.armor_min = UNSET;
    xs.armor.fill(UNSET);
    if (passes_through(xs)) {
        for (int k = 1; k <= NCLASS; ++k) transfer.out(k) = transfer.in(k);
        closing(xs, transfer, b, true);
    } else {
        add_loads(xs, transfer, transfer.in);
        // Active fractions of cover and surface together.
        R8 M = 0;
        // With next to no mass in cover and surface the division would be meaningless, so the
        // fractions of the bed stand in for the active ones.
        for (int k = 1; k <= NCLASS; ++k) M += xs.cover(k) + xs.surface(k);
        for (int k = 1; k <= NCLASS; ++k)
            b.FA(k) = M <= tol ? xs.bed_frac(k) : (xs.cover(k) + xs.surface(k)) / M;
        for (int k = 1; k <= NCLASS; ++k) grad.f(k, 2) = Real(b.FA(k));
        SED_GET_DIAM(grad);
        unit_capacity(reach, grad, hyd, cap, xs, station, b.U);
        for (int k = 1; k <= NCLASS; ++k) b.P(k) = b.U(k) * b.FA(k);
        hyd.d90 = grad.d(SED_DIAM::D90, 2);
        hyd.d65 = grad.d(SED_DIAM::D65, 2);
        hyd.d50 = grad.d(SED_DIAM::D50, 2);
        debug_hydraulics(hyd, cap);
        // Length of one sub-step in the time unit of the capacities: an increment of 6 in 10
        // sub-steps gives 6 / 240 = 0.025, so a capacity of 400 carries 10 per sub-step.
        const R8 dt = run.increment / (R8(n) * 24);
        for (int k = fnc; k <= last; ++k) {
            xs.capacity(k) = b.P(k);
            b.Pc(k) = b.P(k);
        }
        // The incoming load is replaced, not supplemented: the loads added above are dropped,
        // classes below first_nc get nothing, and the others receive just what the starting bed
        // composition can carry.
        if (bool(xs.equilibrium_load)) {
            transfer.in.fill(0);
            for (int k = fnc; k <= last; ++k) transfer.in(k) = b.P(k) * run.increment / 24;
        }
        if (bool(run.cohesive))
            for (int k = run.last_clay + 1; k <= run.last_silt; ++k) {
                if (hyd.cd(k) > 0) {
                    b.P(k) = b.Pc(k) = transfer.in(k)*hyd.cd(k);
                    hyd.cd(k) = 1;
                } else {
                    b.Pc(k) = A * hyd.ce(k);
                    b.P(k) = b.Pc(k) + transfer.in(k);
                }
            }
        // Mass the bed may give up: the largest net potential per unit bed fraction, bounded
        // by the available mass, but never less than a thin layer of the coarsest class.
        R8 R = 0;
        for (int k = first; k <= last; ++k) {
            b.MI(k) = transfer.in(k) / n;
            b.PS(k) = dt * b.P(k);
            // X is what a sub-step can carry beyond what arrives. With 8 carried, 2 arriving and a
            // bed fraction of 0.25, X is 6 and R becomes 24, the bed mass that holds 6 of this
            // class. Classes missing from the bed are passed over, as they would divide by zero.
            const R8 X = dt * b.Pc(k) - b.MI(k);
            if (X > 0 && xs.bed_frac(k) > 0) R = std::max(R, X / xs.bed_frac(k));
        }
        // The lower bound is applied last and so wins over the available mass. With a thin layer
        // of 12 and 30 available, an R of 50 gives 30, an R of 20 stays 20 and an R of 5 is raised
        // to 12.
        R8 E = std::max(std::min(R, R8(hyd.avail)),
                        std::min(0.08333, 2 * MOD_SED.grain(last, SED_CLASS::MEAN)) * A * gamma);
        // Clay can hold back the whole bed: once it makes up a tenth of it, no more bed is
        // released than the clay's own net erosion frees. A net clay potential of 3 at a clay
        // fraction of 0.2 limits E to 15; a clay that settles on balance brings E to 0, even below
        // the thin layer set above.
        if (bool(run.clay)) {
            R8 Pcl = 0, Fcl = 0;
            for (int k = first; k <= std::min(run.last_clay, last); ++k) {
                Pcl += b.PS(k) - b.MI(k);
                Fcl += xs.bed_frac(k);
            }
            if (Fcl >= 0.1) E = std::min(E, std::max(R8(0), Pcl / Fcl));
        }
        // The surface layer of this balance comes out of the inactive layer.
        xs.surface_sum = 0;
        // The allotment is kept because combine refills the surface with the same amount later.
        // The inactive layer limits the transfer: an allotment of 6 from a stock of 4 moves 4 and
        // leaves 0.
        for (int k = first; k <= last; ++k) {
            b.allot(k) = E * xs.bed_frac(k);
            const R8 moved = std::min(b.allot(k), xs.inactive(k));
            xs.surface(k) = moved;
            xs.inactive(k) -= moved;
            xs.inactive_sum -= moved;
            xs.surface_sum += moved;
        }
        // Share of settling mass that lands on the active width; 1 when the control volume has no
        // area, which avoids dividing by zero.
        const R8 G = A + xs.cv_area(2) > 0 ? A / (A + xs.cv_area(2)) : R8(1);
        debug_layers(xs, transfer, nullptr);
        // Sums from the coarsest class down, so cov(k) holds class k and everything coarser; the
        // extra element past the last class starts the sum at 0. Own coverages of 0.1, 0.2 and 0.3
        // from fine to coarse give 0.6, 0.5 and 0.3.
        auto coverage = [&]() {
            b.cov(last + 1) = 0;
            for (int k = last; k >= first; --k)
                b.cov(k) = A > 0 ? xs.cover(k) * reach.coverage(k) / A + b.cov(k + 1) : 0;
        };
        for (int s = 1; s <= n; ++s) {
            // Repeated in each sub-step because the one before has deposited on the cover or
            // eroded it.
            coverage();
            R8 Ma = 0, Ca = 0;
            for (int k = first; k <= last; ++k) {
                Ma += xs.cover(k) + xs.surface(k);
                if (A > 0) Ca += (xs.cover(k) + xs.surface(k)) * reach.coverage(k) / A;
            }
            // A thin cover combines with the surface below it; fresh surface comes up.
            if (b.cov(first) <= 0.5) {
                // Ca is built anew because the layers change class by class. Ma is not: moving
                // surface into cover leaves their total alone, and only the fresh mass is added. A
                // cover of 2, a surface of 3 and 4 fresh become a cover of 5 and a surface of 4,
                // and Ma goes from 5 to 9.
                Ca = 0;
                auto combine = [&](int k) {
                    const R8 s0 = xs.surface(k);
                    xs.cover(k) += s0;
                    xs.cover_sum += s0;
                    b.takeover(k) += s0;
                    xs.surface_sum -= s0;
                    const R8 fresh = std::min(b.allot(k), xs.inactive(k));
                    xs.inactive(k) -= fresh;
                    xs.inactive_sum -= fresh;
                    xs.surface(k) = fresh;
                    xs.surface_sum += fresh;
                    Ma += fresh;
                    if (A > 0) Ca += (xs.cover(k) + xs.surface(k)) * reach.coverage(k) / A;
                };
                // A class may go through combine only once per sub-step; a second pass would move
                // its fresh surface into the cover as well.
                for (int k = last; k >= fnc; --k) combine(k);
                if (bool(run.cohesive))
                    for (int k = std::min(5, last); k >= first; --k) combine(k);
                coverage();
                debug_layers(xs, transfer, "Combined Cover/Surface layer");
            }
            // Without active mass this is 0, which makes each potential below 0, so that all
            // incoming mass counts as excess.
            const R8 Mi = Ma > 0 ? 1 / Ma : 0;
            if (debug())
                debug_line(rt::format("(A,I4)",
                                      "  CL   MASS IN POTENTIAL FRAC ACTIVE COVER SURFACE WT_DELTA "
                                      "MASS OUT SA Step = ",
                                      s));
            b.change_sub.fill(0);
            xs.armor_min = 1;
            for (int k = first; k <= last; ++k) {
                // Exposure of the layer below, judged by the cover of coarser classes only. Up to
                // a coverage of 0.4 it is 1, at 0.7 about 0.5, and at full coverage 0. The
                // coarsest class has nothing coarser above it and is always fully exposed.
                const R8 Q = std::min(R8(1), std::max(R8(0), 1 - (1.667 * b.cov(k + 1) - 0.6668)));
                xs.armor(k) = Q;
                xs.armor_min = std::min(xs.armor_min, Q);
                // Share of the class in the active mass, reduced when the grains do not cover the
                // whole bed: 3 out of 12 is 0.25, and with a Ca of 0.6 it becomes 0.15.
                R8 a = (xs.cover(k) + xs.surface(k)) * Mi;
                if (Ca < 1) a *= Ca;
                const R8 PSk = b.U(k) * a * dt;
                const R8 D = b.MI(k) - PSk;
                if (D > 0) {
                    deposit(xs, transfer, b, k, D, hyd.cd(k), G);
                } else if (bool(xs.at_limit)) {
                    // The bed stands on its erosion floor: the incoming mass passes on and the
                    // shortfall is left unmet.
                    transfer.out(k) += b.MI(k);
                } else {
                    transfer.out(k) += b.MI(k);
                    const R8 e = D * hyd.ce(k);
                    // Saved first, because withdraw empties the cover when it falls short. With a
                    // cover of 2 and e = -3, the cover gives 2 and 1 is still wanted; at an
                    // exposure of 0.4 the surface is asked for only 0.4.
                    const R8 c0 = xs.cover(k);
                    // When the cover of the class goes, the surface below gives only what its
                    // exposure lets it.
                    if (!withdraw(xs.cover, xs.cover_sum, xs, transfer, b, k, e))
                        withdraw(xs.surface, xs.surface_sum, xs, transfer, b, k, Q * (c0 + e));
                }
                if (debug())
                    debug_line(rt::format("(I4,7ES11.3)", k, b.MI(k), PSk, a, xs.cover(k),
                                          xs.surface(k), b.change_sub(k), transfer.out(k)));
            }
            sum_layers(xs);
            for (int k = first; k <= last; ++k) b.change(k) += b.change_sub(k);
        }
        closing(xs, transfer, b, true);
    }
    // The cover is measured after closing has sent the takeover back. The other two use the
    // snapshots, since by now the surface has been emptied into the inactive layer.
    xs.d50_cover = layer_d50(xs.cover);
    xs.d50_surface = layer_d50(xs.prev_surface);
    xs.d50_inactive = layer_d50(xs.prev_inactive);
    if (bool(MOD_HDF_OUTPUT.on)) SED_EXNER5_HDF_PACK(xs);
}

// Needs the diameters and depths in hyd to be set for the current bed. A rule not listed here
// leaves hyd.thickness at the value it already had.
void SED_ACTIVE_SURFACE_DEPTH(const SedReachRecord&, SedHyd& hyd, const SedXsRecord&) {
    const SedRun& run = MOD_SED.run;
    switch (ActiveThickness(run.thickness_rule)) {
    case ActiveThickness::D90:
        hyd.thickness = hyd.d90;
        break;
    case ActiveThickness::D90_TIMES_FACTOR:
        hyd.thickness = Real(run.thickness_factor) * hyd.d90;
        break;
    case ActiveThickness::EQUILIBRIUM_DEPTH:
        hyd.thickness = hyd.eq_depth;
        break;
    case ActiveThickness::DEPTH_TIMES_FACTOR:
        hyd.thickness = Real(run.thickness_factor) * hyd.eff_d();
        break;
    case ActiveThickness::TENTH_OF_A_FOOT:
        hyd.thickness = Real(0.1);
        break;
    default:
        break;
    }
}

// Brings the surface layer to its target thickness by trading mass with the inactive layer, each
// class in the proportion it has in the layer that gives. The layer sums are not updated here;
// SED_EXNER_ACTIVE refreshes them with sum_layers at the end of a sub-step.
void SED_ACTIVE_SURFACE_CHECK(const SedReachRecord& reach, SedHyd& hyd, SedXsRecord& xs) {
    const SedRun& run = MOD_SED.run;
    const R8 tol = MOD_SED.tolerance;
    SED_ACTIVE_SURFACE_DEPTH(reach, hyd, xs);
    const Real Ta = hyd.thickness;
    Real Ts = 0, Us = 0;
    SED_DEPTH_UW_SURFACE(reach, xs, Ts, Us);
    // A surface within 5 percent of the target is left alone, so small differences do not keep
    // mixing the two layers.
    if (NEAR(Ts, Ta, Real(0.05) * Ta)) return;
    const Real delta = Ta - Ts;
    const R8 A = xs.cv_area(1);
    Classes f{};
    if (delta <= 0) {
        // Thickness becomes mass through area and unit weight: 0.2 too thick over an area of 1000
        // at a weight of 90 is 18000, of which a class with a fraction of 0.25 gives 4500.
        const R8 M = std::fabs(delta) * A * Us;
        SED_FRACTION(xs.surface, 0, f, run.first_class, run.last_class);
        for (int k = run.first_class; k <= run.last_class; ++k) {
            const R8 moved = std::min(xs.surface(k), M * f(k));
            // The giving layer keeps at least tol of each class, so no class vanishes from it
            // entirely.
            xs.surface(k) = std::max(tol, xs.surface(k) - moved);
            xs.inactive(k) += moved;
        }
    } else {
        Real Ti = 0, Ui = 0;
        sed_inactive_layer(reach, xs, Ti, Ui);
        // Here the inactive layer gives, so its own unit weight turns the missing thickness into
        // mass.
        const R8 M = Ui * delta * A;
        SED_FRACTION(xs.inactive, 0, f, run.first_class, run.last_class);
        for (int k = run.first_class; k <= run.last_class; ++k) {
            const R8 moved = std::min(xs.inactive(k), M * f(k));
            xs.inactive(k) = std::max(tol, xs.inactive(k) - moved);
            xs.surface(k) += moved;
        }
    }
}

// Dissolves the cover that the sub-step's deposition built up, splitting each class between the
// inactive layer and the surface. The layer totals other than cover_sum are left for the caller to
// rebuild.
void SED_ACTIVE_SURFACE_ADJ(const SedReachRecord&, SedHyd&, SedXsRecord& xs) {
    const SedRun& run = MOD_SED.run;
    const R8 tol = MOD_SED.tolerance;
    if (xs.cover_sum > tol) {
        // By default the surface composition alone sets the share that goes down; rule 1 blends it
        // with the cover's and rule 2 uses the cover's alone. With a weight of 0.7, a cover
        // fraction of 0.4 and a surface fraction of 0.2, e is 0.34, so 10 of cover sends 3.4 to
        // the inactive layer and 6.6 to the surface.
        R8 a = 0, bw = 1;
        if (run.mixing_rule == 1) {
            a = run.mixing_weight;
            bw = 1 - run.mixing_weight;
        } else if (run.mixing_rule == 2) {
            a = 1;
            bw = 0;
        }
        Classes fc{}, fs{};
        SED_FRACTION(xs.cover, 0, fc, run.first_class, run.last_class);
        SED_FRACTION(xs.surface, 0, fs, run.first_class, run.last_class);
        for (int k = run.first_class; k <= run.last_class; ++k) {
            if (!(xs.cover(k) > tol)) continue;
            const R8 e = bw * fs(k) + a * fc(k);
            xs.inactive(k) += xs.cover(k) * e;
            xs.surface(k) += xs.cover(k) * (1 - e);
        }
    }
    // The next sub-step's deposition starts from an empty cover, so nothing is shared out twice.
    xs.cover.fill(0);
    xs.cover_sum = 0;
}

// Unlike SED_EXNER5, this balance erodes from the surface layer alone, without an exposure factor,
// and restores that layer's thickness at the start of each sub-step.
void SED_EXNER_ACTIVE(const SedReachRecord& reach, SedGradation& grad, SedHyd& hyd,
                      SedCapacity& cap, SedXsRecord& xs, const SedStationRecord& station,
                      SedTransfer& transfer) {
    const SedRun& run = MOD_SED.run;
    const int first = run.first_class, fnc = run.first_nc, last = run.last_class;
    const int n = std::max(run.substeps, 1);
    const R8 A = xs.cv_area(1);
    Balance b;
    debug_heading(xs);
    if (passes_through(xs)) {
        for (int k = 1; k <= NCLASS; ++k) transfer.out(k) = transfer.in(k);
        closing(xs, transfer, b, false);
    } else {
        add_loads(xs, transfer, transfer.in);
        Classes FS{};
        SED_FRACTION(xs.surface, 0, FS, first, last);
        for (int k = 1; k <= NCLASS; ++k) grad.f(k, 2) = Real(FS(k));
        SED_GET_DIAM(grad);
        // The diameters must be in hyd before the thickness check, because the target thickness
        // can depend on d90.
        hyd.d90 = grad.d(SED_DIAM::D90, 2);
        hyd.d65 = grad.d(SED_DIAM::D65, 2);
        hyd.d50 = grad.d(SED_DIAM::D50, 2);
        SED_ACTIVE_SURFACE_CHECK(reach, hyd, xs);
        unit_capacity(reach, grad, hyd, cap, xs, station, b.U);
        for (int k = 1; k <= NCLASS; ++k) b.P(k) = b.U(k) * FS(k);
        debug_hydraulics(hyd, cap);
        const R8 dt = run.increment / (R8(n) * 24);
        if (bool(xs.equilibrium_load)) {
            transfer.in.fill(0);
            for (int k = fnc; k <= last; ++k) transfer.in(k) = b.P(k) * run.increment / 24;
        }
        // The method moves the non-cohesive classes only; the cohesive load passes on.
        for (int k = first; k <= std::min(fnc - 1, last); ++k) transfer.out(k) = transfer.in(k);
        for (int k = fnc; k <= last; ++k) {
            xs.capacity(k) = b.P(k);
            b.MI(k) = transfer.in(k) / n;
        }
        const R8 G = A + xs.cv_area(2) > 0 ? A / (A + xs.cv_area(2)) : R8(1);
        for (int s = 1; s <= n; ++s) {
            // The sub-step before has changed the surface, so its thickness is restored first and
            // the fractions are taken afterwards, from the layer that will really be eroded.
            SED_ACTIVE_SURFACE_CHECK(reach, hyd, xs);
            SED_FRACTION(xs.surface, 0, FS, first, last);
            b.change_sub.fill(0);
            for (int k = fnc; k <= last; ++k) {
                // With 10 arriving, a unit capacity of 400, a fraction of 0.5 and a dt of 0.025,
                // the flow carries 5 and D is 5, which settles; a fraction of 1 carries 10 and
                // leaves D at 0.
                const R8 D = b.MI(k) - b.U(k) * FS(k) * dt;
                if (D > 0) {
                    deposit(xs, transfer, b, k, D, hyd.cd(k), G);
                } else if (bool(xs.at_limit)) {
                    transfer.out(k) += b.MI(k);
                } else {
                    transfer.out(k) += b.MI(k);
                    const R8 e = D * hyd.ce(k);
                    // A surface that runs short simply gives what it has; no deeper layer is asked
                    // in this sub-step, and the next thickness check can refill the surface.
                    if (e < 0) withdraw(xs.surface, xs.surface_sum, xs, transfer, b, k, e);
                }
            }
            // Must come before sum_layers, since it moves mass between the layers without updating
            // the surface and inactive totals.
            SED_ACTIVE_SURFACE_ADJ(reach, hyd, xs);
            sum_layers(xs);
            for (int k = first; k <= last; ++k) b.change(k) += b.change_sub(k);
        }
        closing(xs, transfer, b, false);
    }
    // The cover has been spread into the other layers by the end of a balanced increment, so it
    // has no median diameter of its own.
    xs.d50_cover = 0;
    xs.d50_surface = layer_d50(xs.prev_surface);
    xs.d50_inactive = layer_d50(xs.prev_inactive);
    if (bool(MOD_HDF_OUTPUT.on)) SED_EXNER5_HDF_PACK(xs);
}
