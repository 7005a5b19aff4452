/*
 * Derives the values shown for a finished culvert computation and passes them on for output.
 * Nodes, openings and crossings take the same path: fresh scratch records, then either the
 * no-answer reset or the differences, the states just inside the faces and the submergence flags,
 * and last the OP_CLV call. The steps communicate through the case's result records, so the
 * bounding sections' properties must be settled before the first difference is formed.
 */
#include "culvert/culvert_output.hpp"

#include "profile/surface_checks.hpp"
#include "results/output_path.hpp"
#include "results/output_records.hpp"
#include "shell/table_search.hpp"
#include "xsection/clipping.hpp"
#include "xsection/critical_depth.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <algorithm>
#include <cmath>

namespace {

constexpr Real ENERGY_SNAP = static_cast<Real>(0.05);

// Clamped so that the group loops stay inside the fixed arrays; a count of 0 or less skips them.
int group_count(const CulvertCase& c) {
    return std::clamp(static_cast<int>(c.node.N_GROUPS), 0, CLV_GROUPS);
}

// The records of one output call, kept for the duration of the call.
struct OutputWork {
    OutputControl ctrl{};
    OutputKind kind{};
    XS_COMP comp{};
    CritResult crit_1{}, crit_2{};
    SectionSummary ss{};
    StepResult step{};
    MultiSolution multi{};
};

void common_start(OutputWork& w) {
    U_OP_C(w.ctrl);
    U_OP_IB(w.kind);
    U_XS_C(w.comp);
    U_CRIT_O(w.crit_1);
    U_CRIT_O(w.crit_2);
    U_SS_O(w.ss);
    w.kind.kind(OKIND::CULVERT) = true;
}

// Nothing to show: every hydraulic result unset, the geometry of the groups kept.
void no_answer(CulvertCase& c) {
    CulvertResult& r = c.result;
    r.US_WS = r.RESULT_US_EG = r.WS_DIFF = r.EG_DIFF = UNSET;
    // All eight flag words go: warnings of an earlier answer must not be reported.
    r.FLAGS.fill(0);
    U_WEIR_O(c.road.result);
    F_RESET(c.flags.NODE);
    for (int g = 1; g <= group_count(c); ++g) {
        CulvertGroupResult& gr = c.gres(g);
        unset_culvert_group_results(gr);
        gr.FULL = gr.INLET_SUBMERGED = gr.OUTLET_SUBMERGED = false;
    }
}

// Magnitudes without sign: surfaces of 102.5 and 101.0 give 1.5 in either order. One unset value
// makes the difference UNSET instead of arithmetic on the marker.
void differences(CulvertResult& r) {
    r.WS_DIFF = below_unset(r.US_WS) && below_unset(r.DS_WS) ? std::fabs(r.US_WS - r.DS_WS) : UNSET;
    r.EG_DIFF = below_unset(r.US_EG) && below_unset(r.DS_EG) ? std::fabs(r.US_EG - r.DS_EG) : UNSET;
}

// The four values just inside the faces with weir flow over the road: the critical state of
// the downstream face section XS3 for the weir flow bounds them.
void inside_with_weir(JobControl& job, CulvertCase& c, XS_WORK& xs3, Real z2, Real z3,
                      const XS_HYD_STATE& s1, const XS_HYD_STATE& s4, OutputWork& w) {
    CulvertResult& r = c.result;
    XS_RESULT& res = MOD_CULVERT::store().res_crit;
    U_XS_O(res);
    CRITWS(job, c.road.result.R(WR::Q), c.crit_opt, xs3, w.crit_2, res, c.flags.NODE);
    const Real wc = w.crit_2.WS, ec = w.crit_2.EG;
    const Real E = r.RESULT_US_EG;
    r.US_INSIDE_EG = E;
    // The higher of the critical energy and section 4's, capped by the upstream energy: with E 105
    // and s4.EG 102, an ec of 103 gives 103 and an ec of 106 gives 105.
    r.DS_INSIDE_EG = std::min(E, std::max(ec, s4.EG));
    // A is the upstream surface held between the ground z2 and the energy E. The downstream
    // surface is formed first and the upstream one then raised to at least that, so the surface
    // never rises towards downstream: A 104 with z3 104.5 gives 104.5 at both faces.
    const Real A = std::max(z2, std::min(s1.WSEL, E));
    r.DS_INSIDE_WS = std::max(z3, std::min(std::max(wc, s4.WSEL), A));
    r.US_INSIDE_WS = std::max(A, r.DS_INSIDE_WS);
}

void inside_without_weir(CulvertCase& c, const XS_HYD_STATE& s1, const XS_HYD_STATE& s4) {
    CulvertResult& r = c.result;
    const int g = r.MAX_INLET_GROUP;
    const CulvertGroupResult* gr = g >= 1 && g <= group_count(c) ? &c.gres(g) : nullptr;
    // Outlet control wins a tie, and also when either energy is unset. OC_EG 104.2 against IC_EG
    // 103.9 takes the group's barrel values; the reverse, or no valid group, takes the bounding
    // sections' values.
    const bool outlet_governs =
        gr && (!(below_unset(gr->OC_EG) && below_unset(gr->IC_EG)) || gr->OC_EG >= gr->IC_EG);
    if (outlet_governs) {
        r.US_INSIDE_EG = gr->INLET_INSIDE_EG;
        r.US_INSIDE_WS = gr->INLET_WS;
        r.DS_INSIDE_EG = gr->OUTLET_INSIDE_EG;
        r.DS_INSIDE_WS = gr->OUTLET_WS;
    } else {
        r.US_INSIDE_EG = s1.EG;
        r.US_INSIDE_WS = s1.WSEL;
        r.DS_INSIDE_EG = s4.EG;
        r.DS_INSIDE_WS = s4.WSEL;
    }
}

// A water surface at the crown counts as submerged.
void submerged_indicators(CulvertCase& c) {
    const CulvertResult& r = c.result;
    for (int g = 1; g <= group_count(c); ++g) {
        CulvertGroupResult& gr = c.gres(g);
        // The crown is invert plus rise: for invert 100 and rise 4, a surface of 104.0 sets the
        // flag and 103.9 does not.
        gr.INLET_SUBMERGED = r.US_WS >= gr.US_INVERT + gr.RISE;
        gr.OUTLET_SUBMERGED = r.DS_WS >= gr.DS_INVERT + gr.RISE;
    }
}

// One bounding section's records within the node's block.
void section_record(JobControl& job, OutputBlock& loc, OutputWork& w, NodeRecord& node_s,
                    CulvertSection& s, Real flow, Real final_ws, RegimeRecords& regime,
                    MSG_FLAGS& flags) {
    loc.lead(OB::SECTION) = s.xs.XS_NUMBER;
    const Real saved_flow = node_s.flow;
    // OP_STAND takes the whole node record, so the flow to show is lent to it and the node's own
    // flow put back afterwards.
    node_s.flow = flow;
    w.step.FINAL = final_ws;
    s.res.OBS_WS = s.xs.OBS_WS;
    s.res.OBS_REF = s.xs.OBS_REF;
    OP_STAND(loc, w.kind, w.ctrl, job, node_s, s.xs, s.res, w.ss, s.crit, regime, w.step, w.multi,
             flags);
    node_s.flow = saved_flow;
}

} // namespace

void C_OUTPUT(bool ANSWER, JobControl& job, NodeRecord& node, NodeRecord& node1, NodeRecord& node4,
              OutputBlock& loc, const CulvertOpening& opening, IbResult& ib, CulvertCase& c,
              XS_WORK& xs2, XS_WORK& xs3, const XS_HYD_STATE& ref, RegimeRecords& regime) {
    OutputWork w;
    common_start(w);
    CulvertResult& r = c.result;
    const bool several = opening.N > 1;
    // A STORED_ANSWER of 1 bypasses both the derivation and the node maxima; the result goes out
    // as the caller left it.
    if (r.STORED_ANSWER != 1) {
        if (!ANSWER || r.NO_FLOW) {
            no_answer(c);
        } else {
            if (several) {
                XS_HYD_STATE reference = ref;
                // Clipping comes first so that the properties belong to this opening alone.
                // Upstream the surface is searched from the known energy; downstream the surface
                // is given and only its properties are computed.
                I_CLIP(c.us.xs, opening.STA_1(1), opening.STA_1(2));
                XS_HYD_STATE cur{};
                U_CRIT_O(c.us.crit);
                U_XS_O(c.us.res);
                WSAFIB(job, job.l(JC::SUBCRITICAL), r.Q, r.RESULT_US_EG, c.us.xs, reference,
                       c.crit_opt, bool(r.WEIR_FLOW), xs2.ELEV.LOWEST(1), w.multi, c.us.res, cur,
                       c.us.crit, c.flags.NODE);
                if (c.us.crit.KNOWN && c.us.res.S.WSEL == c.us.crit.WS)
                    c.flags.NODE.warning(51) = FLAG_ON;
                I_CLIP(c.ds.xs, opening.STA_4(1), opening.STA_4(2));
                U_XS_O(c.ds.res);
                HYDPAR(opening.DS_WS, r.Q, c.ds.xs, w.comp, c.ds.res);
            }
            if (job.l(JC::SUBCRITICAL)) {
                r.US_WS = c.us.res.S.WSEL;
                // The computed energy gives way to the section's only when the two are not within
                // ENERGY_SNAP, so a small search residual leaves it unchanged.
                if (!NEAR(r.RESULT_US_EG, c.us.res.S.EG, ENERGY_SNAP))
                    r.RESULT_US_EG = c.us.res.S.EG;
            }
            differences(r);
            if (r.WEIR_FLOW) {
                if (several) {
                    I_CLIP(xs2, opening.STA_1(1), opening.STA_1(2));
                    I_CLIP(xs3, opening.STA_4(1), opening.STA_4(2));
                }
                inside_with_weir(job, c, xs3, xs2.ELEV.LOWEST(1), xs3.ELEV.LOWEST(1), c.us.res.S,
                                 c.ds.res.S, w);
            } else {
                inside_without_weir(c, c.us.res.S, c.ds.res.S);
            }
            submerged_indicators(c);
            // An unset maximum takes the first value. After that only a strictly higher surface
            // replaces it, so on a tie the earlier opening keeps MAX_US_OPENING. The four maxima
            // are tracked separately and can come from different openings.
            if (r.US_INSIDE_WS > ib.MAX_US_WS || !below_unset(ib.MAX_US_WS)) {
                ib.MAX_US_WS = r.US_INSIDE_WS;
                ib.MAX_US_OPENING = opening.ID;
            }
            ib.MAX_US_EG =
                below_unset(ib.MAX_US_EG) ? std::max(ib.MAX_US_EG, r.US_INSIDE_EG) : r.US_INSIDE_EG;
            ib.MAX_DS_WS =
                below_unset(ib.MAX_DS_WS) ? std::max(ib.MAX_DS_WS, r.DS_INSIDE_WS) : r.DS_INSIDE_WS;
            ib.MAX_DS_EG =
                below_unset(ib.MAX_DS_EG) ? std::max(ib.MAX_DS_EG, r.DS_INSIDE_EG) : r.DS_INSIDE_EG;
        }
    }

    node.type = NT::CULVERT;
    OP_CLV(loc, w.kind, w.ctrl, job, node, r, c.gres, c.road.result, regime, c.flags.NODE);

    if (!several) return;
    // The bounding sections, clipped to the opening, after the opening's records.
    for (int word : {OC::TOP_WIDTHS_ONLY, OC::OWN_SPECIFIC_FORCE, OC::NO_DRY_CHANNEL_WARNING})
        set_ctl(w.ctrl, word, true);
    for (int word : {OC::OWN_LENGTHS, OC::STORE_LENGTHS, OC::STEP_HERE, OC::STEP_PREVIOUS,
                     OC::FIRST_RECORD_ONLY})
        set_ctl(w.ctrl, word, false);
    w.kind.kind(OKIND::CULVERT) = false;
    const std::int64_t first = ob_first(loc);
    // The section records go behind the opening's own: with first 1 and two groups, the downstream
    // section starts at 1 + 10 + 4 = 15 and the upstream one at 27. The caller's start is restored
    // at the end.
    set_ob_first(loc, first + 5 * group_count(c) + 4);
    if (ANSWER) {
        section_record(job, loc, w, node4, c.ds, r.Q, opening.DS_WS, regime, c.flags.NODE);
        U_XS_O(c.us.res);
        HYDPAR(r.US_WS, r.Q, c.us.xs, w.comp, c.us.res);
        set_ob_first(loc, ob_first(loc) + 12);
        section_record(job, loc, w, node1, c.us, r.Q, r.US_WS, regime, c.flags.NODE);
    } else {
        // Without an answer, cleared properties and unset flows still fill the same two positions,
        // so the layout stays the same.
        U_XS_O(c.us.res);
        U_XS_O(c.ds.res);
        w.step.WSEL = w.step.RESIDUAL = w.step.FINAL = UNSET;
        section_record(job, loc, w, node4, c.ds, UNSET, UNSET, regime, c.flags.NODE);
        set_ob_first(loc, ob_first(loc) + 12);
        section_record(job, loc, w, node1, c.us, UNSET, UNSET, regime, c.flags.NODE);
    }
    set_ob_first(loc, first);
}

void SC_C_OP(JobControl& job, NodeRecord& node, OutputBlock& loc, CulvertCase& c,
             const XS_HYD_STATE& up, const XS_HYD_STATE& down, RegimeRecords& regime) {
    OutputWork w;
    common_start(w);
    CulvertResult& r = c.result;
    if (r.NO_FLOW) {
        no_answer(c);
    } else {
        differences(r);
        if (r.WEIR_FLOW) {
            // One road section stands for both faces, so its lowest ground serves as z2 and z3.
            const Real z = c.road.xs.ELEV.LOWEST(1);
            inside_with_weir(job, c, c.road.xs, z, z, up, down, w);
        } else {
            inside_without_weir(c, up, down);
        }
        if (!r.CLOSED) submerged_indicators(c);
    }
    OP_CLV(loc, w.kind, w.ctrl, job, node, r, c.gres, c.road.result, regime, c.flags.NODE);
}
