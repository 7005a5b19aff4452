/*
 * Finds the flow through a culvert crossing whose two end energies are known. SC_1 saves the ends
 * and brackets the barrel flow, SC_2 narrows the bracket until the upstream energy matches, SC_3
 * adds the road-weir flow and runs the culvert once more for the stored answer, and SC_4 relaxes
 * the result against the flow used last. Each run first restores the saved ends, because CULVERT
 * writes to the same work record. SC_1 must therefore come first.
 */
#include "culvert/culvert_crossing.hpp"

#include "culvert/culvert_driver.hpp"
#include "culvert/road_weir.hpp"
#include "results/results_file.hpp"
#include "shell/interpolation.hpp"

#include <algorithm>
#include <cmath>

namespace {

constexpr int DOUBLINGS = 6;
constexpr int DOUBLINGS_MAX = 20; // beyond the usual six, before giving up an upper bracket
constexpr int DIVISIONS = 6;
constexpr Real TRIAL_MIN = static_cast<Real>(0.01);

// Every trial starts from the crossing's two ends and its solver's flags.
void restore(CulvertWork& w) {
    const CulvertWork& e = MOD_CULVERT::store().crossing_ends;
    w.US_EG = e.US_EG;
    w.US_WS = e.US_WS;
    w.US_HV = e.US_HV;
    w.DS_EG = e.DS_EG;
    w.DS_WS = e.DS_WS;
    w.DS_HV = e.DS_HV;
    w.NO_FLOW = e.NO_FLOW;
    w.CLOSED = e.CLOSED;
    w.REVERSED = e.REVERSED;
}

Real run(JobControl& job, NodeRecord& node, CulvertCase& c, RegimeRecords& regime, Real Q) {
    restore(c.work);
    Real e = 0;
    bool weir_only = false;
    CULVERT(Q, job, node, c, regime, e, weir_only);
    return e;
}

void trial(JobControl& job, NodeRecord& node, CulvertCase& c, RegimeRecords& regime,
           CrossingBracket& b, Real Q) {
    b.Q = Q;
    b.E = run(job, node, c, regime, Q);
    SC_MX_MN(b.T, b.E, Q, b.Q_HI, b.Q_LO, b.E_HI, b.E_LO, b.below);
}

} // namespace

// A value equal to the target counts as reaching it. A bound moves only inwards, so a trial
// outside the bracket changes BELOW but not the bracket.
void SC_MX_MN(Real TARGET, Real VALUE, Real TRIAL, Real& UPPER, Real& LOWER, Real& V_UPPER,
              Real& V_LOWER, bool& BELOW) {
    if (VALUE < TARGET) {
        BELOW = true;
        if (TRIAL > LOWER) {
            LOWER = TRIAL;
            V_LOWER = VALUE;
        }
    } else {
        BELOW = false;
        if (TRIAL < UPPER) {
            UPPER = TRIAL;
            V_UPPER = VALUE;
        }
    }
}

void SC_1(JobControl& job, NodeRecord& node, CulvertCase& c, RegimeRecords& regime,
          CrossingBracket& b) {
    CulvertWork& work = c.work;
    MOD_CULVERT::store().crossing_ends = work;
    b = CrossingBracket{};
    if (c.node.LOWEST_INVERT(1) >= std::max(work.US_EG, work.DS_EG)) {
        // Both ends lie at or below the culverts: nothing flows.
        work.NO_FLOW = true;
        work.CLOSED = true;
        // Saved again with both flags set, since run() restores them from the store.
        MOD_CULVERT::store().crossing_ends = work;
        run(job, node, c, regime, 0);
        b.finished = true;
        return;
    }
    // UNSET stands above any trial flow, so the first trial that reaches the target replaces it.
    // SC_2 recognises a missing lower trial by E_LO still being -UNSET.
    b.Q_HI = b.E_HI = UNSET;
    b.Q_LO = 0;
    b.E_LO = -UNSET;
    b.T = work.US_EG;
    Real qa = 0, qb = 0;
    C_Q_FR_E(work, c, qa, qb);
    // Keeps the road weir out of the trials, so that they carry barrel flow alone; SC_3 adds the
    // weir.
    c.node.WEIR_BY_CALLER = true;
    c.node.STORED_START = false;

    trial(job, node, c, regime, b, qa);
    if (work.CLOSED) {
        b.finished = true;
        return;
    }
    if (b.below) {
        trial(job, node, c, regime, b, qb);
        for (int k = 1; b.below && k <= DOUBLINGS_MAX; ++k)
            trial(job, node, c, regime, b, std::max(2 * b.Q, TRIAL_MIN));
        if (b.below) {
            // No flow reaches the target energy: the last trial stands (flagged when the
            // answer is stored).
            b.no_upper = true;
            return;
        }
    }
    // Cuts the last trial to a third until the bracket is tight. If 90 reaches the target and 30
    // doesn't, 90 is within 3.5 * 30 and the loop ends; the margin over 3 absorbs rounding.
    for (int k = 1; k <= DIVISIONS && b.Q_HI > 3 * b.Q_LO; ++k) {
        trial(job, node, c, regime, b, b.Q / 3);
        if (b.Q_HI <= Real(3.5) * b.Q_LO) break;
    }
}

void SC_2(JobControl& job, NodeRecord& node, CulvertCase& c, RegimeRecords& regime,
          CrossingBracket& b, Real& QC) {
    if (b.no_upper) {
        QC = b.Q;
        return;
    }
    // Without a trial below the target the lower end is the zero-flow state.
    if (!(b.E_LO > -UNSET_LIMIT)) {
        b.Q_LO = 0;
        b.E_LO = std::max(MOD_CULVERT::store().crossing_ends.DS_EG, c.node.LOWEST_INVERT(1));
    }
    // Interpolation alternates with halving, so the bracket still shrinks when the energy curve is
    // strongly bent. For T = 11 between 30 at energy 9 and 90 at energy 12 the first trial is 70.
    // At the iteration limit the last trial stands.
    for (int n = 1;; ++n) {
        Real q = 0;
        if (n % 2 == 1)
            INTRPT(b.E_HI, b.E_LO, b.T, b.Q_HI, b.Q_LO, q);
        else
            q = (b.Q_HI + b.Q_LO) / 2;
        q = std::max(q, Real(0));
        trial(job, node, c, regime, b, q);
        if (std::fabs(b.T - b.E) <= c.node.ENERGY_TOL || n >= c.node.ITER_LIMIT) break;
    }
    QC = b.Q;
}

void SC_3(JobControl& job, NodeRecord& node, CulvertCase& c, RegimeRecords& regime, Real T, Real QC,
          SpecialNodeRecord& special) {
    Real qw = 0;
    restore(c.work);
    if (c.node.ROAD_WEIR && T > c.node.WEIR_CREST) {
        c.node.WEIR_BY_CALLER = false;
        c.road.tail.WS = c.work.DS_WS;
        c.road.tail.EG = c.work.DS_EG;
        qw = C_WEIR(job, T, c.road);
    }
    const Real qt = qw + QC;
    // The final run starts from the matched energy and barrel flow but carries the total flow.
    c.node.START_EG = T;
    c.node.START_Q = QC;
    c.node.STORED_START = true;
    run(job, node, c, regime, qt);
    special.flow_computed = qt;
}

void SC_4(SpecialNodeRecord& special, const CulvertNode& node, L4& SPEC_FLAG) {
    const Real q_new = special.flow_computed;
    Real q_old = special.flow_used;
    if (is_unset(q_old)) {
        q_old = 0;
        special.flow_used = 0;
    }
    // The tolerance is relative to the new flow and is 0 for a flow of 0, which is why equality is
    // tested separately.
    const Real tol = q_new * node.REL_FLOW_TOL;
    // A connection that keeps its flow (a closed one carries 0 every pass) has settled.
    if (std::fabs(q_new - q_old) < tol || q_new == q_old) return;
    SPEC_FLAG = false;
    // With 100 used and 120 computed, the next pass uses 114.
    special.flow_used = Real(0.3) * q_old + Real(0.7) * q_new;
}

void SC(JobControl& job, NodeRecord& node, CulvertCase& c, RegimeRecords& regime,
        SpecialNodeRecord& special, L4& SPEC_FLAG) {
    CrossingBracket b;
    SC_1(job, node, c, regime, b);
    if (b.finished) return;
    Real qc = 0;
    SC_2(job, node, c, regime, b, qc);
    SC_3(job, node, c, regime, b.T, qc, special);
    if (b.no_upper) {
        // Set only after SC_3, because the flag reset in C_BEG would wipe it during the final run.
        c.flags.NODE.warning(25) = FLAG_ON;
        pack_flag_words(c.flags.NODE, c.result.FLAGS);
    }
    if (c.node.CONN_FLOW) SC_4(special, c.node, SPEC_FLAG);
}
