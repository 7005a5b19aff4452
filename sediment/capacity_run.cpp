/*
 * Computes transport capacity by two routes that meet in sed_call_function. SED_TRANS_POT and
 * SED_SILT_POT serve one section and fill the records their caller passes. The capacity run goes
 * from SED_POTENTIAL to SED_POT for a selected reach, which sends one record per cross section
 * through SED_OP_XSEC and keeps its state in SED_WORK. There pot_record is the shared write
 * position: the opening, reach and section writers hand it to write and store what comes back, so
 * their order decides where records land. The table of reach pointers is written last, to record
 * 1.
 */
#include "sediment/capacity_run.hpp"

#include "runtime/format_io.hpp"
#include "runtime/units.hpp"
#include "sediment/grain_physics.hpp"
#include "sediment/results_file.hpp"
#include "sediment/section_hydraulics.hpp"
#include "sediment/section_step.hpp"
#include "sediment/transport_functions.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/model/result_records.hpp"
#include "shell/steady_program.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

namespace {

// Labels of the functions in the capacity listing.
constexpr std::array<std::string_view, SED_FUNCTIONS> LISTING_LABELS = {
    "Ackers-White ", "Engelund-Hansen ", "Laursen (Copeland) ", "MPM ", "Toffaleti ",
    "Yang",          "Wilcock "};

bool listing(const JobControl& job) {
    return job.i(JC::LOG_LEVEL) >= 1 && rt::unit_is_open(job.i(JC::LOG_UNIT));
}

// UNSET marks a value no function has computed, as distinct from a computed zero. Without this
// reset a section with no water surface would be written with the previous section's capacities.
// In totals, row 1 is the total of the function and rows 2 to 4 belong to the three columns.
void clear_capacity(SedCapacity& cap) {
    for (int f = 1; f <= SED_FUNCTIONS; ++f) {
        cap.fn(f).fill(UNSET);
        for (int i = 1; i <= 4; ++i) cap.totals(i, f) = UNSET;
    }
}

int nodes_of(const SedReachRecord& reach) {
    int n = 0;
    // The range is clamped to the nodes that exist, so a reach outside it counts zero.
    for (int k = std::max(reach.first_node, 1);
         k <= std::min<int>(reach.last_node, MOD_DATA.NODE.size()); ++k) {
        const int t = MOD_DATA.NODE(k).type;
        if (t == NT::CROSS_SECTION || t == NT::BRIDGE) ++n;
    }
    return n;
}

} // namespace

// Only one function is used: the lowest-numbered one the reach switches on. Its per-class results
// are then turned into cap.selected, with zero for a class it left unset.
void SED_TRANS_POT(const SedReachRecord& reach, const SedStationRecord& station, SedGradation& grad,
                   SedHyd& hyd, SedCapacity& cap) {
    hyd.ustar(1) = hyd.ustar(2) = UNSET;
    if (reach.shear == 1) SED_TOFF_SHEAR_GET(reach, grad, hyd);
    if (reach.shear == 2) SED_MANN_STRICK_SHEAR_GET(reach, grad, hyd);
    int f = 0;
    for (int i = 1; i <= SED_FUNCTIONS && f == 0; ++i)
        if (bool(reach.function(i))) f = i;
    // With no function switched on, cap.code stays as the caller left it; a code below 1 yields
    // zeros throughout.
    if (f > 0) {
        sed_call_function(f, MOD_SED.run, reach, station, grad, hyd, cap, MOD_SED.grain);
        cap.code = f;
    }
    for (int c = 1; c <= 3; ++c)
        for (int k = 1; k <= NCLASS; ++k) {
            if (cap.code < 1) {
                cap.selected(k, c) = 0;
                continue;
            }
            const Real v = cap.fn(cap.code)(k, c);
            if (!below_unset(v)) {
                cap.selected(k, c) = 0;
                continue;
            }
            // Dividing by the class's fraction in column 1 gives the capacity as if the bed were
            // wholly of that class: 12 at a fraction of 0.25 becomes 48. The same fraction serves
            // all three columns, and a zero fraction leaves the value undivided.
            const Real F = grad.f(k, 1);
            cap.selected(k, c) = F > 0 ? v / F : v;
        }
}

// Shear stress picks one process: deposition at or below tau_d, erosion above it. Both rates are
// zeroed first, so the process not chosen stays at zero.
void SED_SILT_POT(const SedReachRecord& reach, const SedGradation&, SedHyd& hyd,
                  const SedXsRecord& xs) {
    const SedRun& run = MOD_SED.run;
    const int k1 = run.last_clay + 1, k2 = std::min(run.last_silt, NCLASS);
    for (int k = k1; k <= k2; ++k) hyd.cd(k) = hyd.ce(k) = 0;
    const Real tau = hyd.tau, td = SED_REACH::tau_d(reach), te = SED_REACH::tau_e(reach);
    if (tau <= td) {
        // The deposition probability falls linearly from 1 in still water to 0 at the threshold:
        // tau 0.02 with td 0.08 gives 0.75. A threshold of zero gives 0 without dividing.
        const Real P = td > 0 ? 1 - tau / td : Real(0);
        Fix1<Real, 5> w{};
        SED_FALL_VEL_COHESIVE(reach, 0, w);
        const Real L = Real(xs.us_length + xs.ds_length) / 2;
        const Real Vh = hyd.channel_v() * hyd.eff_d();
        // The fall velocities fill a five-element array, so classes above 5 keep a cd of zero.
        for (int k = k1; k <= std::min(k2, 5); ++k) {
            // The exponent weighs settling over the mean reach length against flow per unit width:
            // L 500, w 0.001, P 0.75 and Vh 15 give x = 0.025 and cd about 0.975. Without flow x
            // takes its cap of 100, which makes cd practically zero.
            const Real x = Vh > 0 ? std::min(Real(100), L * w(k) * P / Vh) : Real(100);
            hyd.cd(k) = std::min(Real(1), std::pow(Real(2.7183), -x));
        }
    } else {
        // Two straight lines meet at te, where both equal the erosion rate. Below te the line can
        // go negative, hence the floor at zero: te 0.1, slope 10, rate 2 and tau 0.05 give E = 1.5
        // and ce = 0.018.
        const Real E =
            tau < te ? (tau - te) * SED_REACH::slope_below(reach) + SED_REACH::erosion_rate(reach)
                     : (tau - te) * SED_REACH::slope_above(reach) + SED_REACH::erosion_rate(reach);
        for (int k = k1; k <= k2; ++k) hyd.ce(k) = std::max(Real(0), Real(0.012) * E);
    }
}

void SED_POT_OP_BEG(int unit, JobControl& job) {
    SedWork& w = SED_WORK;
    const int P = job.i(JC::PROFILES), R = job.i(JC::SEDIMENT_REACHES);
    SedStatement s;
    s.i(P).i(R);
    // The pointers are not known until the reaches have been written, so zeros stand in for them,
    // one per profile and reach.
    for (int k = 1; k <= P * R; ++k) s.i(0);
    for (int p = 1; p <= P; ++p)
        s.t(p <= MOD_PROFILE.name.size() ? MOD_PROFILE.name(p).view() : std::string_view(), 16);
    for (int r = 1; r <= R; ++r) s.t(MOD_SED.reach(r).name.view(), 32);
    w.pot_record = s.write(unit, w.pot_record);
}

void SED_OP_BEG(int unit, const SedReachRecord& reach) {
    SedWork& w = SED_WORK;
    std::int32_t mask = 0;
    // Function f takes bit f - 1, so functions 1 and 4 give a mask of 9.
    for (int f = 1; f <= SED_FUNCTIONS; ++f)
        if (bool(reach.function_output(f))) mask |= std::int32_t(1) << (f - 1);
    SedStatement s;
    s.i(nodes_of(reach)).i(mask);
    w.pot_record = s.write(unit, w.pot_record);
}

// The record describes its own layout: bit masks say which columns and classes follow, and only
// set values are written. Columns 1 and 3 give a mask of 5; classes 2 and 3 give 6, followed by
// two values.
void SED_OP_XSEC(int unit, const NodeRecord& node, const SedReachRecord& reach, Real flow) {
    SedWork& w = SED_WORK;
    const SedCapacity& cap = w.pot;
    SedStatement s;
    s.t(node.station.view(), 8).r(node.reserved_real).r(flow);
    for (int f = 1; f <= SED_FUNCTIONS; ++f) {
        if (!reach.function_output(f)) continue;
        const Real total = cap.totals(1, f);
        s.r(total);
        // An unset total ends the function's entry with no masks after it, so a reader must test
        // the total before reading on.
        if (!below_unset(total)) continue;
        std::int32_t columns = 0;
        for (int c = 1; c <= 3; ++c)
            if (below_unset(cap.totals(c + 1, f))) columns |= std::int32_t(1) << (c - 1);
        s.i(columns);
        for (int c = 1; c <= 3; ++c) {
            if (!below_unset(cap.totals(c + 1, f))) continue;
            std::int32_t classes = 0;
            for (int k = 1; k <= NCLASS; ++k)
                if (below_unset(cap.fn(f)(k, c))) classes |= std::int32_t(1) << (k - 1);
            s.i(classes);
            for (int k = 1; k <= NCLASS; ++k)
                if (below_unset(cap.fn(f)(k, c))) s.r(cap.fn(f)(k, c));
        }
    }
    w.pot_record = s.write(unit, w.pot_record);
}

void SED_POT_OP_END(int unit, JobControl& job) {
    const SedWork& w = SED_WORK;
    const int P = job.i(JC::PROFILES), R = job.i(JC::SEDIMENT_REACHES);
    SedStatement s;
    s.i(P).i(R);
    for (int p = 1; p <= P; ++p)
        for (int r = 1; r <= R; ++r) s.i(w.pot_pointer(p, r));
    // The returned position is dropped, so pot_record still points past the last section for the
    // next writer.
    s.write(unit, 1);
}

void SED_POT(int unit, JobControl& job, int r, XS_WORK& xs, XS_RESULT& res,
             const Vec1<WsProfRecord>& profile_records) {
    SedWork& w = SED_WORK;
    const SedReachRecord& reach = MOD_SED.reach(r);
    SedRun& run = MOD_SED.run;
    // The gradation belongs to the reach, so it is loaded once and used for all its sections.
    for (int c = 1; c <= 3; ++c)
        for (int k = 1; k <= NCLASS; ++k) w.pot_grad.f(k, c) = Real(reach.gradation(k, c));
    SED_GET_DIAM(w.pot_grad);
    SED_OP_BEG(unit, reach);
    U_XS_O(res);
    const bool list = listing(job);
    const int lu = job.i(JC::LOG_UNIT);
    for (int n = std::max(reach.first_node, 1);
         n <= std::min<int>(reach.last_node, MOD_DATA.NODE.size()); ++n) {
        NodeRecord node;
        StepControl step;
        CritOptions crit;
        CritResult crit_result;
        MD_XS_SS(n, node, xs, step, crit, crit_result);
        // Counted before the type test, because the node total set in SED_POTENTIAL covers nodes
        // of every type.
        ++w.pot_progress;
        if (node.type != NT::CROSS_SECTION) continue;
        MWR_STND(node.river.view(), node.reach_name.view(), node.station.view(), w.pot_progress,
                 node.type, node.node_name.view());
        w.pot_hyd.ustar(1) = w.pot_hyd.ustar(2) = UNSET;
        clear_capacity(w.pot);
        // The water surface the profile computed for the section.
        const int slot = node.xs_slot;
        // The slot must fit both the station array and the profile records. Otherwise the water
        // surface stays UNSET, nothing is computed, and the section still gets a record holding
        // unset totals.
        const bool have_slot = slot >= 1 && slot <= MOD_SED.station.size();
        const Real ws = have_slot && slot <= profile_records.size()
                            ? profile_records(slot).r(WSP::CONTROL_WS)
                            : UNSET;
        const bool computed = have_slot && below_unset(ws);
        if (computed) {
            SED_Q_DIST(ws, node.flow, xs, res, w.comp, reach, w.pot_hyd, MOD_SED.station(slot));
            // A section of one sediment subsection holds it in all three slots of its hydraulic
            // record: its capacity is that of the one column, not three times it.
            if (w.pot_hyd.n_sub == 1) w.pot_hyd.sq(1) = w.pot_hyd.sq(3) = 0;
            ++w.pot_sections;
        }
        if (list) {
            rt::write_record_text(lu, "");
            rt::write(lu, "(A16,1X,A16,1X,A8,2G16.7)", node.river.view(), node.reach_name.view(),
                      node.station.view(), node.flow, ws);
        }
        if (computed) {
            // Shear velocities are prepared for these two functions before the loop; with neither
            // selected, ustar stays UNSET.
            if (bool(reach.function(SED_FN::TOFFALETI)) || bool(reach.function(SED_FN::WILCOCK)))
                SED_TOFF_SHEAR_GET(reach, w.pot_grad, w.pot_hyd);
            for (int f = 1; f <= SED_FUNCTIONS; ++f) {
                if (!reach.function(f)) continue;
                if (f == SED_FN::WILCOCK) {
                    // Limits the sand range to classes 6 to 10 within the classes in use: finest 3
                    // and coarsest 8 give 6 to 8. This writes to the shared run record, and the
                    // limits remain there after the call.
                    run.first_sand = std::max(6, MOD_SED.finest);
                    run.last_sand = std::min(10, MOD_SED.coarsest);
                }
                sed_call_function(f, run, reach, MOD_SED.station(slot), w.pot_grad, w.pot_hyd,
                                  w.pot, MOD_SED.grain);
                if (!list) continue;
                rt::write_record_text(lu, "");
                rt::write_record_text(lu, std::string(LISTING_LABELS[std::size_t(f - 1)]) +
                                              rt::list_text(w.pot.totals(1, f)).substr(0, 16));
                rt::write_record_text(lu, "");
                for (int k = 1; k <= NCLASS; ++k) {
                    // A class is listed when at least one column holds some of it.
                    bool any = false;
                    for (int c = 1; c <= 3; ++c) any = any || w.pot_grad.f(k, c) > 0;
                    if (!any) continue;
                    std::string line = "CLASS " + rt::format("(I3)", k);
                    for (int c = 1; c <= 3; ++c) {
                        std::string v = rt::list_text(w.pot.fn(f)(k, c));
                        // Pads or cuts to 16 characters so that the columns line up.
                        v.resize(16, ' ');
                        line += v;
                    }
                    rt::write_record_text(lu, line);
                }
            }
        }
        SED_OP_XSEC(unit, node, reach, node.flow);
    }
}

void SED_POTENTIAL(JobControl& job, XS_WORK& xs, XS_RESULT& results,
                   const Vec1<WsProfRecord>& profile_records, MSG_FLAGS&) {
    SedWork& w = SED_WORK;
    const int unit = KIRO_UNIT::SED_CAPACITY;
    const int P = job.i(JC::PROFILES), R = job.i(JC::SEDIMENT_REACHES);
    const int p = job.i(JC::CURRENT_PROFILE);
    // The pointer table is sized on the first call only, so pointers of earlier profiles survive
    // until SED_POT_OP_END writes the whole table again.
    if (w.pot_first) {
        w.pot_first = false;
        w.pot_pointer.resize(std::max(P, 1), std::max(R, 1));
        w.pot_nodes = 0;
        for (int r = 1; r <= R; ++r)
            w.pot_nodes += MOD_SED.reach(r).last_node - MOD_SED.reach(r).first_node + 1;
    }
    SED_POT_OP_BEG(unit, job);
    const Text<16> name = p >= 1 && p <= MOD_PROFILE.name.size() ? MOD_PROFILE.name(p) : Text<16>();
    MWR_SET(P, p, std::max(w.pot_nodes, 1), 1, "", name.view(), false, false, false, false, false);
    w.pot_progress = 0;
    for (int r = 1; r <= R; ++r) {
        const SedReachRecord& reach = MOD_SED.reach(r);
        const bool on = p >= 1 && p <= reach.flow_flag.size() && bool(reach.flow_flag(p));
        if (on) {
            // Taken before SED_POT writes anything, so it is the position of the reach's opening
            // record. Zero means the profile does not select the reach.
            w.pot_pointer(p, r) = std::int32_t(w.pot_record);
            SED_POT(unit, job, r, xs, results, profile_records);
        } else {
            w.pot_pointer(p, r) = 0;
            // Skipped nodes still count, which keeps progress in step with the total.
            w.pot_progress += std::max(0, reach.last_node - reach.first_node + 1);
        }
    }
    SED_POT_OP_END(unit, job);
    MWR_SET(P, p, std::max(w.pot_nodes, 1), 1, "", name.view(), false, false, false, false, true);
    // A run that ends must have computed something: a capacity file without one capacity is
    // no answer.
    if (p >= P && w.pot_sections == 0)
        mwr_fatal({" The transport-capacity run computed no capacity:",
                   " no cross section of a sediment reach has a computed water surface in a "
                   "profile that the reach selects"});
}
