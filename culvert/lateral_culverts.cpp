/*
 * Finds the flow through one culvert group in a lateral embankment by searching for the flow whose
 * computed upstream energy equals the known energy EU. CULVERT_CLV_1 comes first: it fills the
 * caller's LateralBracket and makes the opening trials. CULVERT_CLV_2 then refines inside that
 * bracket and, in unsteady runs, derives the flow's sensitivity to both energies. Both get their
 * trial energies through CULVERT_CLV_GET_EG, which prepares the work record afresh and hands the
 * group to C_EG_IN_OUT, so work, comp and gres describe the last flow tried.
 */
#include "culvert/lateral_culverts.hpp"

#include "culvert/culvert_crossing.hpp"
#include "culvert/inlet_control.hpp"
#include "culvert/outlet_control.hpp"
#include "culvert/road_weir.hpp"
#include "shell/interpolation.hpp"

#include <algorithm>
#include <cmath>

namespace {

constexpr int DOUBLINGS = 6;
constexpr int NARROWINGS = 6;
constexpr Real TRIAL_MIN = static_cast<Real>(0.01);

void bracket(LateralBracket& b, Real E, Real Q) {
    bool below = false;
    SC_MX_MN(b.TARGET, E, Q, b.Q_ABOVE, b.Q_BELOW, b.E_ABOVE, b.E_BELOW, below);
}

} // namespace

void CULVERT_CLV_GET_EG_INIT(const JobControl& /*job*/, CulvertWork& work, ClvRecord& G,
                             CulvertGroupComp& comp, Real EU, Real WSU, Real ED, Real WSD,
                             CulvertFlags& /*flags*/) {
    work.RESULT_US_EG = work.US_EG = EU;
    work.DS_EG = ED;
    work.DS_WS = WSD;
    work.US_WS = WSU;
    work.DS_HV = work.US_HV = work.EG_DIFF = 0;
    work.ENCR.fill(0);
    work.ADDED_EG = UNSET;
    work.GROUP_OPEN.fill(false);
    work.GROUP_OPEN(1) = true;
    work.SUB = true;
    work.OUTLET_SWITCH = work.OUTLET_SKIP_OK = work.OUTLET_SKIPPED = false;
    work.FURTHER_ITER = work.SUPER_STORED = work.INLET_SWITCH = false;
    work.NO_FLOW = work.CLOSED = work.GATE = work.CONVERGED = work.REVERSED = false;
    work.READ_BACK = work.DS_CRITICAL = false;
    G.W(CLVC::W_CONTROL_COPY) = CG::control(G);
    comp.FORCED_OUTLET(1) = comp.FORCED_OUTLET(2) = false;
    const Real dz = CG::inv_us_raised(G) - CG::inv_ds_raised(G);
    const Real L = CG::length(G);
    // Drop over horizontal run, as the length is measured along the barrel: length 100 and drop 28
    // give 28 / 96 = 0.292. The length must exceed the drop, or the root is zero or undefined.
    comp.SLOPE = dz / std::sqrt(L * L - dz * dz);
    C_COEFF(G);
}

void CULVERT_CLV_GET_EG(const JobControl& job, CulvertWork& work, ClvRecord& G,
                        CulvertGroupComp& comp, CulvertGroupResult& gres, Real EU, Real WSU,
                        Real ED, Real WSD, Real Q, Real& E) {
    CulvertFlags own{};
    // Repeated for each trial flow, so the energies and switch flags in work start out the same
    // whatever the previous trial did to them.
    CULVERT_CLV_GET_EG_INIT(job, work, G, comp, EU, WSU, ED, WSD, own);
    CulvertGroupComp saved{};
    CulvertCrit crit{};
    C_EG_IN_OUT(job, Q, work, G, comp, saved, gres, crit, E, own);
}

void CULVERT_CLV_1(const JobControl& job, CulvertWork& work, ClvRecord& G, CulvertGroupComp& comp,
                   CulvertGroupResult& gres, Real TOL, Real EU, Real WSU, Real ED, Real WSD,
                   Real Q_PREV, bool PREV_KNOWN, LateralBracket& b, Real& Q, bool& SETTLED) {
    b = LateralBracket{};
    b.Q_ABOVE = UNSET;
    b.E_ABOVE = UNSET;
    b.Q_BELOW = 0;
    b.E_BELOW = -UNSET;
    b.TARGET = EU;
    SETTLED = false;
    CulvertFlags own{};
    CULVERT_CLV_GET_EG_INIT(job, work, G, comp, EU, WSU, ED, WSD, own);
    Real lo = 0, hi = 0;
    // C_Q_FR_E2 adds to its two outputs, so they must start at zero. It reads the coefficients,
    // the slope and the energies that the set-up above has just stored.
    C_Q_FR_E2(G, comp, work, lo, hi);
    Q = PREV_KNOWN ? Q_PREV : lo;
    Real E = 0;
    auto evaluate = [&](Real q) {
        Q = q;
        CULVERT_CLV_GET_EG(job, work, G, comp, gres, EU, WSU, ED, WSD, Q, E);
    };
    evaluate(Q);
    // Only this first trial can settle the search here; the later ones just move the bracket.
    if (std::fabs(b.TARGET - E) <= TOL) {
        SETTLED = true;
        return;
    }
    bracket(b, E, Q);
    if (E < b.TARGET) {
        evaluate(hi);
        bracket(b, E, Q);
        // From an upper estimate of 10 the six doublings reach 640. TRIAL_MIN gets the climb going
        // when the estimate is zero.
        for (int k = 1; k <= DOUBLINGS && E < b.TARGET; ++k) {
            evaluate(std::max(2 * Q, TRIAL_MIN));
            bracket(b, E, Q);
        }
    }
    if (b.Q_ABOVE > 3 * b.Q_BELOW) {
        Real trial = (PREV_KNOWN ? Real(0.8) : Real(0.6)) * Q;
        Real divisor = PREV_KNOWN ? Real(1.5) : Real(2.0);
        // Walks down in growing ratios until a trial falls below the target close enough to the
        // upper flow. Without a previous flow, Q = 100 gives 60, 30, 12.5, 4.3 and so on; with
        // one, the steps are finer: 80, 53.3, 29.6.
        for (int k = 1; k <= NARROWINGS; ++k) {
            evaluate(trial);
            bracket(b, E, Q);
            if (b.Q_ABOVE <= Real(3.5) * b.Q_BELOW) break;
            trial /= divisor;
            divisor *= Real(1.2);
        }
    }
}

void CULVERT_CLV_2(const JobControl& job, CulvertWork& work, ClvRecord& G, CulvertGroupComp& comp,
                   CulvertGroupResult& gres, Real TOL, Real EU, Real WSU, Real ED, Real WSD,
                   LateralBracket& b, int LIMIT, Real& Q, Real& DQ_DEU, Real& DQ_DED) {
    Real E = 0;
    auto evaluate = [&](Real q) {
        Q = q;
        CULVERT_CLV_GET_EG(job, work, G, comp, gres, EU, WSU, ED, WSD, Q, E);
    };
    for (int n = 1;; ++n) {
        Real q = 0;
        if (!below_unset(b.Q_ABOVE))
            q = std::max(2 * b.Q_BELOW, TRIAL_MIN); // no upper flow yet: keep climbing
        else if (n % 2 == 1)
            INTRPT(b.E_ABOVE, b.E_BELOW > -UNSET_LIMIT ? b.E_BELOW : ED, b.TARGET, b.Q_ABOVE,
                   b.Q_BELOW, q);
        else
            q = (b.Q_ABOVE + b.Q_BELOW) / 2;
        evaluate(std::max(q, Real(0)));
        bracket(b, E, Q);
        if (std::fabs(b.TARGET - E) <= TOL || n >= LIMIT) break;
    }
    DQ_DEU = DQ_DED = 0;
    if (!job.l(JC::UNSTEADY_BACKWATER)) return;
    const Real q_last = Q;
    const Real e_last = E;
    Real de = b.E_ABOVE - b.E_BELOW;
    // A bracket energy width between 0.001 and 1 is used as it stands; otherwise a new one is
    // built upwards from the answer.
    if (de > 1 || de < static_cast<Real>(0.001)) {
        // A bracket around the answer narrow enough for a difference.
        b.Q_BELOW = q_last;
        b.E_BELOW = e_last;
        Real factor = Real(1.1);
        b.Q_ABOVE = factor * q_last;
        for (int k = 1; k <= 3; ++k) {
            Real e = 0;
            CULVERT_CLV_GET_EG(job, work, G, comp, gres, EU, WSU, ED, WSD, b.Q_ABOVE, e);
            b.E_ABOVE = e;
            const Real d = e - b.E_BELOW;
            // The first upper flow is 1.1 times the answer. Too wide a difference pulls it back to
            // 1.03 times; too small a one pushes it out to 1.331 times.
            if (d > 1) {
                b.Q_ABOVE = Real(0.3) * b.Q_ABOVE + Real(0.7) * q_last;
            } else if (d < static_cast<Real>(0.001)) {
                factor *= factor;
                b.Q_ABOVE *= factor;
            } else {
                break;
            }
        }
        de = b.E_ABOVE - b.E_BELOW;
        // The group's records describe the answer again.
        evaluate(q_last);
    }
    DQ_DEU = de <= static_cast<Real>(0.001) ? Real(0) : (b.Q_ABOVE - b.Q_BELOW) / de;
    // Under inlet control the tailwater has no effect. A full barrel responds to the energy
    // difference, so the two derivatives are equal and opposite; a partly full one gets a tenth of
    // that. CONTROL and FULL must belong to the answer, hence the evaluation repeated above.
    if (comp.CONTROL == CONTROL_INLET)
        DQ_DED = 0;
    else if (comp.FULL)
        DQ_DED = -DQ_DEU;
    else
        DQ_DED = -Real(0.1) * DQ_DEU;
}
