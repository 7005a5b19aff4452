/*
 * Computes the upstream energy of a culvert node for one total flow. C_BEG resets the flags,
 * settles direction, closure and usable barrels, and prepares each group's slope, coefficients and
 * full area. CULVERT then takes one of three paths: the road weir alone, the barrels followed by a
 * gate or weir iteration where needed, or nothing further for a closed culvert. C_END runs on
 * every path before the answer is read. The case record carries the data between the steps, while
 * the culvert store keeps the group records and the swap flag that culvert_undo_reversal needs.
 */
#include "culvert/culvert_driver.hpp"

#include "culvert/answer_storage.hpp"
#include "culvert/barrel_shapes.hpp"
#include "culvert/gated_culvert.hpp"
#include "culvert/group_split.hpp"
#include "culvert/inlet_control.hpp"
#include "culvert/road_weir.hpp"
#include "profile/profile_common.hpp"
#include "profile/surface_checks.hpp"
#include "results/read_back.hpp"
#include "runtime/format_io.hpp"
#include "xsection/critical_depth.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace {

// The default gate group of a node named "WITH_GATE".
constexpr Real DEFAULT_GATE_SIZE = 5;
constexpr Real DEFAULT_GATE_SILL = 25;
constexpr Real DEFAULT_GATE_COEF = static_cast<Real>(0.8);

// The clamp keeps loops over the groups inside the fixed arrays whatever count the node record
// holds.
int group_count(const CulvertCase& c) {
    return std::clamp(static_cast<int>(c.node.N_GROUPS), 0, CLV_GROUPS);
}

void default_gate(CulvertCase& c) {
    CulvertNode& nd = c.node;
    nd.GATES = true;
    nd.N_GATE = 1;
    GateData& g = nd.GATE(1);
    g.width = g.opening = g.height = DEFAULT_GATE_SIZE;
    g.sill = DEFAULT_GATE_SILL;
    g.coef = g.orifice = g.weir_coef = DEFAULT_GATE_COEF;
    g.n_gates = 1;
    g.active = true;
    g.weir_option(1) = true;
    nd.GATE_SILL = DEFAULT_GATE_SILL;
}

void group_table(const JobControl& job, const CulvertCase& c, int g) {
    if (!debug_at(job, 3)) return;
    const ClvRecord& G = c.group(g);
    const CulvertGroupComp& comp = c.comp(g);
    if (group_count(c) > 1)
        debug_line(job, 3, rt::format("(I3,A,A)", g, "  CULVERT  ", G.F.name.str()));
    debug_line(job, 3,
               " CHART SCALE  TYPE NUMBER    RISE    SPAN  LENGTH ELV. US ELV. DS   SLOPE"
               "  MANN N USE EQ. 26");
    debug_line(job, 3,
               rt::format("(4I6,5F8.2,F8.4,F8.3,L8)", G.F.chart, G.F.scale, CG::shape(G),
                          G.F.n_barrel_use, CG::rise(G), CG::span(G), CG::length(G), G.F.inv_us,
                          G.F.inv_ds, comp.SLOPE, CG::n(G), bool(G.F.form1)));
    debug_line(job, 3,
               " Q/CULVERT ENTRANCE    EXIT       K       M       C       Y SLOPE CORRECTION");
    debug_line(job, 3,
               rt::format("(F10.2,7F8.4)", comp.Q_BARREL, CG::ke(G), CG::kx(G), G.F.K, G.F.M, G.F.C,
                          G.F.Y, G.F.KS));
}

} // namespace

// Valid only after C_BEG has saved the groups. The copy dates from before the inverts were
// exchanged, the barrels counted and the coefficients filled, so restoring it drops all three. The
// sections are exchanged back only if C_BEG swapped them, and clearing the flag stops a second
// call from swapping them again.
void culvert_undo_reversal(CulvertCase& c) {
    MOD_CULVERT::Store& m = MOD_CULVERT::store();
    C_END_REVERSE(c.result, c.gres, group_count(c));
    c.group = m.saved_groups;
    if (m.sections_swapped) {
        std::swap(c.us, c.ds);
        m.sections_swapped = false;
    }
}

// The order of the steps matters: groups are saved before anything changes them, inverts are
// exchanged before slopes are formed, and barrels in use are counted before areas are summed.
void C_BEG(Real Q, JobControl& job, NodeRecord& node, CulvertCase& c) {
    debug_enter(job, 3, "C_BEG", "CULVERT BEGINNING");
    MOD_CULVERT::Store& m = MOD_CULVERT::store();
    const MOD_CULVERT::Options& opt = m.options;
    CulvertNode& nd = c.node;
    CulvertWork& work = c.work;
    const int n = group_count(c);

    // 1.
    F_RESET(c.flags.NODE);
    F_RESET(c.flags.G1);
    F_RESET(c.flags.G2);
    F_RESET(c.flags.G3);
    U_WEIR_O(c.road.result);
    work.OUTLET_SWITCH = work.OUTLET_SKIPPED = work.FURTHER_ITER = false;
    work.READ_BACK = work.DS_CRITICAL = work.INLET_SWITCH = work.CLOSED = false;
    work.ADDED_EG = UNSET;
    nd.GATE_SILL = UNSET;
    if (nd.BREACH_ENABLED && nd.BREACH_ACTIVE) C_WI_LEV_BREACH(nd, c.road);

    // 2. A node named "WITH_GATE" carries a gate group of default values.
    if (node.node_name == Text<16>("WITH_GATE")) default_gate(c);

    // 3. A culvert closed to flow (or to reversed flow) passes the weir flow alone.
    const Real q = std::fabs(Q);
    // The weir call in this step already needs a tailwater. It is set again at the end because
    // step 10 can load a new downstream state.
    c.road.tail.WS = work.DS_WS;
    c.road.tail.EG = work.DS_EG;
    if (!work.NO_FLOW && ((nd.CLOSED_REVERSED && work.REVERSED) || (nd.CLOSED && !work.REVERSED))) {
        work.CLOSED = true;
        work.RESULT_US_EG = work.REVERSED ? work.DS_EG : work.US_EG;
        const Real qw = C_WEIR(job, work.US_EG, c.road);
        // Without weir flow the node counts as having no flow rather than as closed.
        if (qw == 0) {
            work.NO_FLOW = true;
            work.CLOSED = false;
        }
    }

    // 4. Saved records, and the reversed-flow test.
    m.saved_groups = c.group;
    m.sections_swapped = false;
    // OPTION_VALUE is taken as a water surface at the upstream section. If the energy there is
    // below the downstream section's, the flow runs the other way and the two sections change
    // places.
    if (job.l(JC::REVERSE_FLOW) && nd.OPTION_CODE == 3) {
        XS_COMP comp{};
        U_XS_C(comp);
        XS_RESULT& res = m.res;
        U_XS_O(res);
        HYDPAR(nd.OPTION_VALUE, q, c.us.xs, comp, res);
        if (res.S.EG < c.ds.res.S.EG) {
            work.REVERSED = true;
            std::swap(c.us, c.ds);
            m.sections_swapped = true;
            c.known = c.ds.res.S;
        }
    }
    // 5.
    if (work.REVERSED) {
        // Both inverts come from the saved copy, so neither is read after being overwritten. A
        // barrel falling from 101 to 100 now rises from 100 to 101, and step 11 gives it a
        // negative slope.
        for (int g = 1; g <= n; ++g) {
            ClvRecord& G = c.group(g);
            G.F.inv_us = m.saved_groups(g).F.inv_ds;
            G.F.inv_ds = m.saved_groups(g).F.inv_us;
        }
    }
    // 6.
    if (nd.OPTION_CODE == 1) {
        work.ADDED_EG = nd.OPTION_VALUE;
        c.flags.NODE.note(35) = FLAG_ON;
    } else if (!job.l(JC::REVERSE_FLOW) && nd.OPTION_CODE > 1) {
        c.flags.NODE.note(46) = FLAG_ON;
    }
    // 7. Groups blocked to their rise carry nothing.
    for (int g = 1; g <= n; ++g) {
        const ClvRecord& G = c.group(g);
        work.GROUP_OPEN(g) = !(CG::blocked(G) && CG::blocked_depth(G) >= CG::rise(G));
    }
    // 8. Barrels outside the encroached opening are out of use.
    if (work.ENCR_PRESENT) {
        const Real us_l = work.ENCR(1), ds_l = work.ENCR(2);
        const Real us_r = work.ENCR(3), ds_r = work.ENCR(4);
        for (int g = 1; g <= n; ++g) {
            ClvRecord& G = c.group(g);
            int in_use = 0;
            const int barrels = std::clamp(static_cast<int>(G.F.n_barrel), 0, CLV_BARRELS);
            for (int b = 1; b <= barrels; ++b) {
                // A barrel counts only if it lies strictly inside the limits at both ends; an
                // unset left limit leaves that side open. With limits of 100 and 140 at both ends,
                // barrels at 95, 110, 125 and 140 leave two in use.
                const Real sd = CG::cl_ds(G, b), su = CG::cl_us(G, b);
                const bool ds_in = sd < ds_r && (is_unset(ds_l) || !(sd <= ds_l));
                const bool us_in = su < us_r && (is_unset(us_l) || !(su <= us_l));
                if (ds_in && us_in) ++in_use;
            }
            G.F.n_barrel_use = in_use;
            if (in_use == 0) work.GROUP_OPEN(g) = false;
        }
    }
    // 9.
    work.OUTLET_SKIP_OK = work.GATE_ITER = work.SUPER_STORED = false;
    work.Q_TOTAL = q;
    work.SUB = job.l(JC::SUBCRITICAL);
    work.MIXED = job.l(JC::MIXED);
    work.DS_SPEC_FORCE = c.ds.res.SPEC_FORCE(1);
    work.NODE_INT = node.number;
    if (n == 0) {
        work.OPEN = false;
        if (!nd.GATES) work.OUTLET_SKIP_OK = true;
    } else {
        work.OPEN = true;
        // When no group is open the node is marked closed as well as not open. In a subcritical
        // run CULVERT then takes the weir-only path, since it tests OPEN first.
        bool any = false;
        for (int g = 1; g <= n; ++g) any = any || bool(work.GROUP_OPEN(g));
        if (!any) {
            work.CLOSED = true;
            work.OPEN = false;
            work.OUTLET_SKIP_OK = true;
        }
    }
    if (nd.SPECIAL) work.DS_SPEC_FORCE = UNSET;
    // 10.
    c.result.SUPERCRITICAL = false;
    c.result.STORED_ANSWER = 0;
    c.result.FLAGS.fill(0);
    // A SPECIAL node keeps the end states, WEIR_BY_CALLER and STORED_START its caller set; the
    // trials of a crossing depend on that. Other nodes start from the known section, downstream
    // for a subcritical run and upstream otherwise.
    if (!nd.SPECIAL) {
        nd.WEIR_BY_CALLER = false;
        nd.STORED_START = false;
        if (work.SUB) {
            work.DS_WS = c.known.WSEL;
            work.DS_HV = c.known.HV;
            work.DS_EG = c.known.EG;
        } else {
            work.US_WS = c.known.WSEL;
            work.US_HV = c.known.HV;
            work.US_EG = c.known.EG;
        }
        if (work.MIXED && !work.SUB) O_CUV(job, 0, node, c.result, c.road.result, c.flags.NODE);
    }
    // 11.
    Real total_area = 0, largest = 0;
    int open = 0;
    for (int g = 1; g <= n; ++g) {
        ClvRecord& G = c.group(g);
        CulvertGroupComp& comp = c.comp(g);
        CulvertGroupResult& gres = c.gres(g);
        C_COEFF(G);
        gres.FLAGS.fill(0);
        gres.WS.fill(static_cast<Real>(3.4e36));
        gres.EG.fill(static_cast<Real>(3.4e36));
        G.W(CLVC::W_CONTROL_COPY) = CG::control(G);
        comp.FORCED_OUTLET(1) = comp.FORCED_OUTLET(2) = false;
        comp.SMALL = false;
        const Real dz = G.F.inv_us - G.F.inv_ds;
        const Real L = CG::length(G);
        // The length is measured along the barrel, so the horizontal run comes from the right
        // triangle. A length of 50 with a drop of 14 has a run of 48 and a slope of 0.292. The
        // drop must be smaller than the length.
        comp.SLOPE = dz / std::sqrt(L * L - dz * dz);
        comp.FULL_AREA = 0;
        if (work.GROUP_OPEN(g)) {
            BarrelProps full;
            // Only the area is wanted and it doesn't depend on the flow, so a flow of 1 will do.
            // Groups that are shut keep a full area of 0.
            C_HYDPAR(CG::D(G), 1, G, full);
            comp.FULL_AREA = full.AREA;
            const Real area = static_cast<Real>(G.F.n_barrel_use) * full.AREA;
            total_area += area;
            largest = std::max(largest, area);
            ++open;
        }
        group_table(job, c, g);
    }
    // 12. Small groups.
    work.SMALL = false;
    if (n > 0) {
        const Real mean_half = Real(0.5) * total_area / static_cast<Real>(n);
        // Groups with areas of 100, 70 and 25 add up to 195, so half the mean is 32.5 and the
        // third is small. With all limits on, the bound is the least of 32.5, 19.5 and 20, and the
        // third is not small. A single open group in a one-group node is never small, as its area
        // is twice the bound.
        const Real limit = opt.small_group_all_limits
                               ? std::min({mean_half, Real(0.1) * total_area, Real(0.2) * largest})
                               : mean_half;
        for (int g = 1; g <= n; ++g) {
            if (!work.GROUP_OPEN(g)) continue;
            const Real area = static_cast<Real>(c.group(g).F.n_barrel_use) * c.comp(g).FULL_AREA;
            if (area <= limit) {
                c.comp(g).SMALL = true;
                work.SMALL = true;
            }
        }
    }
    // 13. The weir routines see the downstream energy and water surface as tailwater.
    c.road.tail.WS = work.DS_WS;
    c.road.tail.EG = work.DS_EG;
    debug_exit(job, 3, "C_BEG");
}

// ANSWER_EG returns the upstream energy that C_END leaves in the result. WEIR_ONLY is used as a
// working flag and gets its entry value back at the end, so the caller doesn't learn from it which
// path was taken.
void CULVERT(Real Q, JobControl& job, NodeRecord& node, CulvertCase& c, RegimeRecords& regime,
             Real& ANSWER_EG, bool& WEIR_ONLY) {
    const bool weir_only_entry = WEIR_ONLY;
    CulvertWork& work = c.work;
    if (debug_at(job, 2)) {
        debug_line(job, 2, "<start the CULVERT routines>");
        debug_line(job, 2, rt::format("(A,F12.2)", "QTOTAL ", Q));
    }
    debug_enter(job, 3, "CULVERT", "GET ENERGY FROM CULVERT");
    // Unless the option keeps it, a skip left over from an earlier call is cleared here; otherwise
    // the barrels would be passed over below.
    if (!MOD_CULVERT::store().options.keep_skip) work.SKIP = false;
    C_BEG(Q, job, node, c);
    const Real q = work.Q_TOTAL;

    if (work.SUB && !work.OPEN && !work.GATE_ITER) {
        // No barrel carries flow: the road weir alone.
        U_CRIT_O(c.us.crit);
        // The critical state of the upstream section has to be found first, because the weir
        // iteration takes it as input.
        CRITWS(job, q, c.crit_opt, c.us.xs, c.us.crit, c.us.res, c.flags.NODE);
        C_WEIR_ITR(job, q, c, c.us.crit);
        WEIR_ONLY = true;
    } else if (!work.SKIP && !work.CLOSED) {
        // A closed culvert passes only the weir flow its set-up found; nothing more to do.
        if (work.OPEN && (c.node.N_GROUPS == 1 || work.SUB)) {
            debug_line(job, 2, "DETERMINE CULVERT ENERGY WITHOUT WEIR");
            C_MULT(job, q, node, c, ANSWER_EG);
            if (work.SUB || !work.MIXED) c.result.ANSWER_EG = ANSWER_EG;
        }
        // With gates, or where outlet control may be skipped, the gate routines replace the plain
        // weir iteration. Outside subcritical runs this branch does nothing.
        if (c.node.GATES || work.OUTLET_SKIP_OK) {
            if (work.SUB) {
                if (c.node.GATES) C_GATE_NO_WEIR_CHECK(job, q, node, c);
                // C_BEG cleared GATE_ITER, so if it is set here, it was raised during this call.
                // It forces the combined iteration even when the caller handles the weir.
                if (work.GATE_ITER || (!c.node.WEIR_BY_CALLER && work.OUTLET_SKIP_OK))
                    C_WG_ITR(job, q, node, c);
            }
        } else if (!c.node.WEIR_BY_CALLER && ANSWER_EG > c.node.WEIR_CREST && work.SUB) {
            // Reached only when the barrels alone would push the energy above the weir crest, so
            // that part of the flow goes over the road. A caller that adds the weir itself, as a
            // crossing does during its trials, doesn't come here.
            debug_line(job, 2, "DETERMINE CULVERT ENERGY WITH WEIR");
            C_W_ITR(job, q, node, c);
        }
    }

    C_END(job, node, c, regime);
    ANSWER_EG = c.result.RESULT_US_EG;

    // With the weir alone, the upstream water surface is solved from the section: the answer
    // energy serves as a first water surface for HYDPAR, and WSAFIB works from that state.
    if (WEIR_ONLY) {
        XS_COMP comp{};
        U_XS_C(comp);
        XS_RESULT& res = c.us.res;
        U_XS_O(res);
        HYDPAR(ANSWER_EG, q, c.us.xs, comp, res);
        XS_HYD_STATE ref = res.S, cur{};
        MultiSolution multi{};
        WSAFIB(job, bool(work.SUB), q, ANSWER_EG, c.us.xs, ref, c.crit_opt, false, 0, multi, res,
               cur, c.us.crit, c.flags.NODE);
        c.result.US_WS = cur.WSEL;
    } else if (work.SUB) {
        // For barrel flow the velocity head upstream is neglected and the water surface is set to
        // the energy.
        c.result.US_WS = ANSWER_EG;
    }
    WEIR_ONLY = weir_only_entry;

    if (debug_at(job, 2)) {
        debug_line(job, 2, "Q & EG EACH CULVERT");
        std::string line;
        for (int g = 1; g <= group_count(c); ++g) {
            line += rt::format("(I3,F10.1,F10.2)", g, c.gres(g).Q, c.gres(g).US_EG);
            // Five groups fill a debug line; the remainder is written after the loop.
            if (g % 5 == 0) {
                debug_line(job, 2, line);
                line.clear();
            }
        }
        if (!line.empty()) debug_line(job, 2, line);
    }
    if (debug_at(job, 1)) {
        debug_line(job, 1, "For CULVERT " + node.station.str());
        if (group_count(c) >= 1)
            debug_line(job, 1, rt::format("(A,F10.2)", "the  EG  is", c.gres(1).US_EG));
    }
    debug_exit(job, 3, "CULVERT");
}
