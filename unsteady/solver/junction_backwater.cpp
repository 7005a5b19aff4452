#include "unsteady/solver/junction_backwater.hpp"

#include "profile/network_fields.hpp"
#include "profile/standard_step.hpp"
#include "shell/flags.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "unsteady/model/network_state.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "xsection/critical_depth.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <cmath>
#include <memory>
#include <string>

namespace {

// Residual bands, in step tolerances, of an incomplete step: within the first the step's stage
// stands, within the second half the drop it found is taken with the start-of-step drop, beyond
// it most of the start-of-step drop.
constexpr Real STANDS = 2, BLENDS = 5;
constexpr Real BLEND = Real(0.5), KEEP_DROP = Real(0.95);

struct Work {
    NodeRecord node{};
    XS_WORK xs{};
    StepControl step{};
    CritOptions crit_opt{};
    CritResult crit{};
    XS_COMP comp{};
    XS_RESULT res{};
    XS_HYD_STATE prev{}, cur{};
    SectionSummary ss{};
    StepResult result{};
    MultiSolution multi{};
    MSG_FLAGS flags{};
};

int node_of(int k) {
    const auto& kiro = MOD_KIRO::store();
    const int node = k >= 1 && k <= kiro.XS_NODE.size() ? kiro.XS_NODE(k) : 0;
    if (node < 1 || node > MOD_DATA.NODE.size())
        mwr_fatal({"Error!  Computation section " + std::to_string(k) +
                   " has no cross section of the model for the junction step."});
    return node;
}

// The length of the step across the junction: the link lengths of the entering reach (its
// place among the junction's upstream reaches) and of the leaving one.
Real junction_length(int node_p, int node_q) {
    const int rp = MOD_DATA.NODE(node_p).reach, rq = MOD_DATA.NODE(node_q).reach;
    if (rp < 1 || rp > MOD_DATA.REACH_S.size() || rq < 1 || rq > MOD_DATA.REACH_S.size()) return 0;
    const ReachRecord& up = MOD_DATA.REACH_S(rp);
    const ReachRecord& down = MOD_DATA.REACH_S(rq);
    const int j = up.ds_junction;
    if (j < 1 || j > MOD_DATA.JUNC.size() || down.us_junction != j) return 0;
    const JunctionRecord& J = MOD_DATA.JUNC(j);
    return JN::link_us(J, up.ds_junction_pos) + JN::link_ds(J, down.us_junction_pos);
}

} // namespace

Real UN_J_BCKWTR(int p, int q) {
    const auto& m = MOD_CCOMP::store();
    const Real Qp = weighted_flow(p), Qq = weighted_flow(q);
    const Real Zq = weighted_stage(q);
    if (Qp < 0 || Qq < 0) return Zq;

    const int node_p = node_of(p), node_q = node_of(q);
    auto w = std::make_unique<Work>();
    JobControl job = MOD_DATA.job;
    job.set_l(JC::SUBCRITICAL, true);

    // The known section at its stage.
    MD_XS_SS(node_q, w->node, w->xs, w->step, w->crit_opt, w->crit);
    U_XS_C(w->comp);
    HYDPAR(Zq, Qq, w->xs, w->comp, w->res);
    w->prev = w->res.S;

    // One step to the entering reach's end at its flow.
    MD_XS_SS(node_p, w->node, w->xs, w->step, w->crit_opt, w->crit);
    U_XS_C(w->comp);
    U_SS_O(w->ss);
    F_RESET(w->flags);
    w->node.flow = Qp;
    const Real length = junction_length(node_p, node_q);
    for (int i = 1; i <= 3; ++i) w->node.reach_len(i) = length;
    if (w->crit_opt.ALWAYS || w->xs.CRIT_CANDIDATES >= 2)
        CRITWS(job, Qp, w->crit_opt, w->xs, w->crit, w->res, w->flags);
    w->res.S.Q(1) = Qp;
    for (int i = 1; i <= 3; ++i) w->ss.len(i) = length;
    STD_BREK(job, w->node, w->step, w->xs, w->comp, w->prev, w->crit_opt, w->ss, w->res, w->cur,
             w->crit, w->result, w->multi, w->flags);

    const Real Zs = w->result.WSEL;
    Real z = Zs;
    if (!bool(w->ss.converged_at_end)) {
        const Real e = std::fabs(w->result.RESIDUAL), t = w->step.WS_TOL;
        const Real drop = m.Z_N(p) - m.Z_N(q);
        if (e <= STANDS * t)
            z = Zs;
        else if (e <= BLENDS * t)
            z = Zq + BLEND * (drop + (Zs - Zq));
        else
            z = Zq + KEEP_DROP * drop;
    }
    // Subcritical at the junction: never below critical depth.
    if (bool(w->crit.KNOWN) && z < w->crit.WS) z = w->crit.WS;
    return z;
}
