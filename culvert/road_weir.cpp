/*
 * Splits a flow between the culvert barrels and the road weir above them, with gates added in the
 * gated variant, so that both paths need the same upstream energy. The search narrows the bounds
 * EL, EU, QL and QU in work.SEARCH: the caller sets them, search1 tightens them, search2 iterates
 * on the energy and search3 on the culvert flow. A trial stores its flows and energies there
 * before the bounds are updated from them. A separate search serves a flow that goes over the weir
 * alone, and C_Q_FR_E estimates barrel flows from known energies.
 */
#include "culvert/road_weir.hpp"

#include "culvert/barrel_shapes.hpp"
#include "culvert/gated_culvert.hpp"
#include "culvert/group_split.hpp"
#include "profile/profile_common.hpp"
#include "results/results_file.hpp"
#include "runtime/format_io.hpp"
#include "shell/table_search.hpp"
#include "xsection/ground_summary.hpp"

#include <algorithm>
#include <cmath>

namespace {

// Slack added to an energy bound taken from a weir trial, so that the answer is not cut off by the
// tolerance of the two computations.
constexpr Real BOUND_MARGIN = static_cast<Real>(0.05);
constexpr Real ORIFICE_FACTOR = static_cast<Real>(5.614);

// Lowers the job's debug level for the duration of a call.
struct LowerDebug {
    JobControl& job;
    std::int32_t saved;
    // The destructor puts the saved level back on every way out of the scope; the job must outlive
    // this object.
    LowerDebug(JobControl& j, int by) : job(j), saved(j.i(JC::LOG_LEVEL)) {
        job.i(JC::LOG_LEVEL) = saved - by;
    }
    ~LowerDebug() { job.i(JC::LOG_LEVEL) = saved; }
};

Real road_lowest(const RoadWeir& road) {
    return road.xs.ELEV.LOWEST(1);
}
Real road_highest(const RoadWeir& road) {
    return road.xs.ELEV.HIGHEST_ALL;
}

// The flow over the structure besides the barrels at energy E: the road weir's, and in the
// gated search the gates' as well.
Real overflow(JobControl& job, CulvertCase& c, bool gated, Real E) {
    WeirSearch& s = c.work.SEARCH;
    if (gated) {
        C_WEIR_GATE(job, c, E);
    } else {
        s.QW = C_WEIR(job, E, c.road);
        s.QG = 0;
        s.QWG = s.QW;
    }
    return s.QWG;
}

// The energy the culverts need for the culvert flow QC.
Real culvert_energy(JobControl& job, const NodeRecord& node, CulvertCase& c, Real QC) {
    Real e = 0;
    // QC and EC are left in the search record because the bound update reads them from there,
    // together with the energy E of the last overflow call. A trial therefore runs overflow, then
    // this, then update.
    c.work.SEARCH.QC = QC;
    C_MULT(job, QC, node, c, e);
    c.work.SEARCH.EC = e;
    return e;
}

void update(JobControl& job, CulvertWork& work, bool gated, bool& above) {
    if (gated)
        C_WG_MX_MN(work);
    else
        C_W_ITR5(job, work, above);
    above = bool(work.SEARCH.ABOVE);
}

void search1(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c, bool gated,
             bool& DONE) {
    CulvertWork& work = c.work;
    WeirSearch& s = work.SEARCH;
    if (!gated) {
        if (debug_at(job, 4)) debug_line(job, 4, "PUT LIMITS ON ITERATION");
        if (job.i(JC::LOG_LEVEL) == 1)
            debug_line(job, 1,
                       " NTRL   EG-WEIR EG-CULVERT   Q-WEIR Q-CULVERT    EG-MAX    EG-MIN"
                       "     Q-MAX     Q-MIN    QTOTAL     EG-DS   WSEL-DS");
    }
    DONE = false;
    bool weir_all = false;
    // The culvert flow lies between nothing and the whole flow, whatever bounds the caller gave.
    s.QL = std::max(s.QL, Real(0));
    s.QU = std::min(s.QU, Q);
    ElevSummary summary{};
    bool flag = false;
    XS_WORK& road = c.road.xs;
    const int np = road.PS(0).N;
    if (np >= 1) SE_ELMIN(road, road.PS(0).STA(1), road.PS(0).STA(np), summary, flag);
    // The energy bound starts just above the lowest road ground, and no lower than the weir floor
    // or the downstream energy.
    const Real e_low = std::max(summary.LOWEST(1) + static_cast<Real>(0.001), c.node.WEIR_FLOOR);
    s.EL = std::max({s.EL, e_low, work.DS_EG});

    bool above = false;
    // An unset upper bound makes the midpoint huge; the highest road point then becomes the first
    // trial. A stored start inside the bounds takes precedence.
    Real T = std::min((s.EU + s.EL) / 2, road_highest(c.road));
    if (c.node.STORED_START && c.node.START_EG >= s.EL && c.node.START_EG <= s.EU)
        T = c.node.START_EG;
    s.E = T;
    Real qw = overflow(job, c, gated, s.E);
    bool culvert_step = true;
    // The weir alone passes the whole flow at this energy, so it is an upper bound. The next trial
    // is 30 percent up the range but at most 10 above its foot: bounds 100 and 110 give 103.
    if (qw >= Q) {
        s.EU = std::min(s.EU, s.E);
        const Real t2 = s.EL + Real(0.3) * (s.EU - s.EL);
        s.E = std::min(s.EL + 10, t2);
        qw = overflow(job, c, gated, s.E);
        if (qw >= Q) {
            s.EU = std::min(s.EU, s.E);
            s.E = s.EU;
            for (int pass = 1; pass <= 5; ++pass) {
                // Corrects the head above the floor by the flow ratio: at 1.2 times the flow and a
                // head of 2, the energy drops by (1.2^1.5 - 1) x 2 = 0.63. A result outside the
                // bounds is replaced by their midpoint.
                Real e = s.E + (1 - std::pow(qw / Q, Real(1.5))) * (s.E - c.node.WEIR_FLOOR);
                if (e <= s.EL || e > s.EU) e = s.EL + Real(0.5) * (s.EU - s.EL);
                s.E = e;
                qw = overflow(job, c, gated, s.E);
                if (qw > Q) {
                    s.EU = std::min(s.EU, s.E);
                    s.E = s.EU;
                } else {
                    break;
                }
            }
            if (qw >= Q) {
                s.EU = std::min(s.EU, s.E);
                // No tried energy left any flow for the barrels, so the culvert step, which needs
                // a positive remainder, is skipped.
                weir_all = true;
                culvert_step = false;
            }
        }
    }
    if (culvert_step) {
        s.QC = Q - qw;
        culvert_energy(job, node, c, s.QC);
        update(job, work, gated, above);
        // The barrels need no more than the weir's energy, so the answer is lower and the next
        // trial moves down a third of the way to the lower bound. Otherwise the trial goes 20
        // percent higher, measured from the first trial T.
        if (above) {
            s.E = s.EL + Real(0.67) * (s.E - s.EL);
            qw = overflow(job, c, gated, s.E);
        } else {
            s.E = e_low + Real(1.2) * (T - e_low);
            if (s.E >= s.EU) s.E = (s.EL + s.EU) / 2;
            qw = overflow(job, c, gated, s.E);
            // The raised energy may send more than the whole flow over the weir; halving towards
            // the lower bound brings back a remainder for the barrels.
            for (int k = 1; k <= 20 && qw > Q; ++k) {
                s.EU = std::min(s.EU, s.E);
                s.E = (s.E + s.EL) / 2;
                qw = overflow(job, c, gated, s.E);
            }
        }
        s.QC = Q - qw;
        culvert_energy(job, node, c, s.QC);
        update(job, work, gated, above);
    }

    // No trial has given a lower culvert flow yet, so flows are tried directly. With Q = 100 and
    // energies that stay below the road, the trials are 50, 75 and 87.5, and the third ends the
    // loop.
    if (s.QL == 0) {
        for (int pass = 1; pass <= 5; ++pass) {
            const Real qc = s.QL + Real(0.5) * (s.QU - s.QL);
            const Real ec = culvert_energy(job, node, c, qc);
            if (ec <= s.EL || ec <= road_lowest(c.road)) {
                s.QL = std::max(s.QL, qc);
                if (pass >= 3) break;
            } else if (ec >= s.EU) {
                s.QU = std::min(s.QU, qc);
            } else {
                s.E = ec;
                qw = overflow(job, c, gated, s.E);
                if (qw >= Q) {
                    s.EU = std::min(s.EU, ec);
                } else {
                    s.QC = Q - qw;
                    culvert_energy(job, node, c, s.QC);
                    update(job, work, gated, above);
                }
                break;
            }
        }
    }

    if (s.QL == 0) {
        // Even a trickle through the culverts may lift the energy above what the weir needs.
        const Real qc = std::min(static_cast<Real>(0.01), Q / 100);
        const Real ec = culvert_energy(job, node, c, qc);
        s.E = ec;
        qw = overflow(job, c, gated, s.E);
        // The energy for a trickle through the barrels already drives more than the whole flow
        // over the weir, so there is no split to search for.
        if (qw > Q) {
            DONE = true;
            c.flags.NODE.warning(88) = FLAG_ON;
            return;
        }
        s.E = s.EL;
        qw = overflow(job, c, gated, s.E);
        if (qw >= Q) {
            s.EU = std::min(s.EU, ec);
        } else {
            s.QC = Q - qw;
            const Real e2 = culvert_energy(job, node, c, s.QC);
            if (e2 < s.EL) {
                DONE = true;
                c.flags.NODE.warning(88) = FLAG_ON;
                return;
            }
            update(job, work, gated, above);
        }
    }

    // Nearly all the flow seems to use the barrels, or the weir trials settled nothing. If 96
    // percent through the barrels still leaves the total within Q, that becomes the lower bound,
    // and search0 then goes straight to search3, as the ratio exceeds 0.95.
    if (weir_all || (s.QU > Real(0.95) * Q && s.QL > Real(0.7) * Q)) {
        const Real qc = Real(0.96) * Q;
        const Real ec = culvert_energy(job, node, c, qc);
        if (ec <= s.EU) {
            qw = overflow(job, c, gated, ec);
            if (qc + qw <= Q) s.QL = Real(0.96) * Q;
        }
    }
}

void search2(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c, bool gated,
             int LIMIT) {
    CulvertWork& work = c.work;
    WeirSearch& s = work.SEARCH;
    if (!gated && debug_at(job, 4)) debug_line(job, 4, "ITERATE ON WSEL OVER WEIR");
    const Real tol = CG::ws_tol(c.group(1));
    int j = 0, hi = 0, lo = 0;
    s.E = s.START_EG;
    while (true) {
        ++j;
        const Real qw = overflow(job, c, gated, s.E);
        bool culvert_trial = false;
        // The weir is dry and the energy range is closed, so iterating on the energy can gain
        // nothing more. CONVERGED stays false and search3 finishes on the culvert flow.
        if (qw == 0 && s.EU - s.EL <= tol) return;
        // The weir would leave the barrels less than their known lower flow, so this energy is too
        // high; no culvert computation is spent on it.
        if (qw >= Q - s.QL) {
            s.EU = std::min(s.EU, s.E + BOUND_MARGIN);
            s.E = (s.EU + s.EL) / 2;
        } else {
            culvert_trial = true;
            s.QC = Q - qw;
            const Real ec = culvert_energy(job, node, c, s.QC);
            // Counted against the bounds as they stood before this trial, so it must come before
            // update. A count restarts only when the culvert energy falls outside on the other
            // side.
            if (ec > s.EU) {
                ++hi;
                lo = 0;
            }
            if (ec < s.EL) {
                ++lo;
                hi = 0;
            }
            bool above = false;
            update(job, work, gated, above);
            if (std::fabs(ec - s.E) <= tol) {
                work.CONVERGED = true;
                return;
            }
        }
        if (j >= LIMIT) return;
        if (culvert_trial) {
            // Two culvert energies beyond the same bound shift the next trial towards that side:
            // bounds 100 and 110 give 107 or 103 instead of 105.
            if (hi >= 2)
                s.E = Real(0.7) * s.EU + Real(0.3) * s.EL;
            else if (lo >= 2)
                s.E = Real(0.3) * s.EU + Real(0.7) * s.EL;
            else
                s.E = (s.EU + s.EL) / 2;
        }
    }
}

void search3(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c, bool gated,
             int LIMIT) {
    CulvertWork& work = c.work;
    WeirSearch& s = work.SEARCH;
    const Real tol_e = CG::ws_tol(c.group(1));
    const Real tol_q = CG::q_ratio_tol(c.group(1));
    if (!gated) {
        if (debug_at(job, 4)) debug_line(job, 4, "ITERATE ON Q THROUGH CULVERT");
        if (job.i(JC::LOG_LEVEL) == 1) {
            debug_line(job, 1, "Q-CULVERT      EG   Q-WEIR   Q-CALC  Q-RATIO");
            debug_line(job, 1, "   Q-MAX    Q-MIN    EG-MAX   EG-MIN   QTOTAL    EG-DS   WSEL-DS");
        }
    }
    bool up_set = false, low_set = false;
    Real qc = s.START_Q;
    for (int trial = 1;; ++trial) {
        const Real ec = culvert_energy(job, node, c, qc);
        Real qw = 0;
        // Five tolerances of slack let a culvert energy just outside the range still be tested
        // against the weir.
        if (ec <= road_lowest(c.road) || ec + 5 * tol_e <= s.EL) {
            s.QL = qc;
        } else if (ec - 5 * tol_e >= s.EU) {
            s.QU = qc;
            if (qc < static_cast<Real>(0.01)) {
                // The culverts are blocked: they cannot pass even a trickle within the bounds.
                s.EC = work.DS_EG;
                work.RESULT_US_EG = work.DS_EG;
                c.flags.NODE.warning(50) = FLAG_ON;
                return;
            }
        } else {
            qw = overflow(job, c, gated, ec);
            // Ratio of the flow accounted for at this energy to the flow wanted: 600 in the
            // barrels and 395 over the weir out of 1000 give 0.995, an error of 0.005.
            const Real r = (qw + qc) / Q;
            if (!gated && debug_at(job, 1))
                debug_line(job, 1,
                           rt::format("(F9.1,F8.2,2F9.1,F9.4,2F9.1,2F9.2,F9.1,2F9.2)", qc, ec, qw,
                                      qw + qc, r, s.QU, s.QL, s.EU, s.EL, work.Q_TOTAL, work.DS_EG,
                                      work.DS_WS));
            const Real dr = std::fabs(1 - r);
            // Once the energy range is as narrow as the tolerance, halving can hardly improve the
            // flow, so twenty times the flow tolerance is accepted if this energy lies near the
            // range or the bound was set by an earlier trial here.
            const bool near_enough = dr <= 20 * tol_q && s.EU - s.EL <= tol_e &&
                                     (ec - tol_e / 2 <= s.EU || low_set) &&
                                     (s.EL <= ec + tol_e / 2 || up_set);
            if (qw < Q && (dr <= tol_q || near_enough)) {
                work.CONVERGED = true;
                // The exact remainder, kept when it is no worse.
                const Real qc2 = Q - qw;
                if (qc2 > 0 && qc2 < Q) {
                    const Real ec2 = culvert_energy(job, node, c, qc2);
                    const Real qw2 = overflow(job, c, gated, ec2);
                    const Real r2 = (qw2 + qc2) / Q;
                    if (!(std::fabs(1 - r2) <= dr && NEAR(ec2, ec, BOUND_MARGIN))) {
                        const Real ec3 = culvert_energy(job, node, c, qc);
                        overflow(job, c, gated, ec3);
                    }
                }
                return;
            }
            // Too small a total means the barrels must carry more, since a larger barrel flow
            // raises the energy and with it the weir flow. An energy bound moves only if that
            // narrows the range.
            if (qw + qc <= Q) {
                s.QL = qc;
                if (ec >= s.EL) {
                    s.EL = ec;
                    low_set = true;
                }
            } else {
                s.QU = qc;
                if (ec <= s.EU) {
                    s.EU = ec;
                    up_set = true;
                }
            }
        }
        if (trial >= LIMIT) {
            c.flags.NODE.warning(25) = FLAG_ON;
            return;
        }
        qc = (s.QU + s.QL) / 2;
    }
}

// Works on the bounds already in work.SEARCH, so the caller must set all four first. search1 may
// finish the job; otherwise the energy search runs if the range is still wide, and the flow search
// takes what is left.
void search0(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c, bool gated) {
    CulvertWork& work = c.work;
    WeirSearch& s = work.SEARCH;
    if (!gated && debug_at(job, 3)) debug_enter(job, 3, "C_W_ITR0", "CULVERT WEIR ITERATION");
    work.ITER = 0;
    work.CONVERGED = false;
    work.OUTLET_SWITCH = true;
    // Tells C_EG that this search may leave out the supercritical check when the switch is off;
    // the switch itself starts on.
    work.OUTLET_SKIP_OK = true;
    work.OUTLET_SKIPPED = false;
    work.FURTHER_ITER = false;
    s.EU = std::min(s.EU, c.result.ANSWER_EG);
    bool done = false;
    search1(job, Q, node, c, gated, done);
    if (done) return;
    int n = CG::iter_limit(c.group(1));
    if (2 * c.node.ENERGY_TOL < s.EU - s.EL && s.QL / Q <= Real(0.95)) {
        // The trial limit is shared: 15 gives 7 energy trials and 8 flow trials. If the energy
        // search is passed over, the flow search gets all 15.
        const int h = n / 2;
        n -= h;
        s.START_EG = (s.EU + s.EL) / 2;
        if (c.node.STORED_START && c.node.START_EG >= s.EL && c.node.START_EG <= s.EU)
            s.START_EG = c.node.START_EG;
        search2(job, Q, node, c, gated, h);
        if (work.CONVERGED) return;
    }
    s.START_Q = (s.QU + s.QL) / 2;
    if (c.node.STORED_START && c.node.START_Q >= s.QL && c.node.START_Q <= s.QU)
        s.START_Q = c.node.START_Q;
    search3(job, Q, node, c, gated, n);
    if (!gated && debug_at(job, 2)) {
        const int nb = std::max(1, static_cast<int>(c.group(1).F.n_barrel_use));
        debug_line(job, 2, "        EG    Q-WEIR Q-CULVERT Q/CULVERT");
        debug_line(job, 2,
                   rt::format("(4F10.2)", c.road.result.R(WR::EG), s.QW, Q - s.QW,
                              (Q - s.QW) / static_cast<Real>(nb)));
    }
}

void full_bounds(WeirSearch& s, Real Q) {
    // Unset markers stand for open energy bounds, and the culvert flow may be anything from zero
    // to Q.
    s.EU = UNSET;
    s.EL = -UNSET;
    s.QU = Q;
    s.QL = 0;
}

// One group: inlet control and outlet control forced in turn give the bounds of the run with
// the group's own control.
void single_group(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c) {
    CulvertWork& work = c.work;
    WeirSearch& s = work.SEARCH;
    ClvRecord& G = c.group(1);
    CulvertGroupComp& comp = c.comp(1);
    const int saved_code = CG::control(G);

    G.W(CLV::W_CONTROL) = CONTROL_INLET;
    debug_line(job, 1, " FORCE INLET CONTROL");
    full_bounds(s, Q);
    C_W_ITR0(job, Q, node, c);
    // Read at once, because the next run overwrites comp. The forced code acts through
    // C_EG_IN_OUT, which takes the group's control from the same record.
    const Real q_in = static_cast<Real>(G.F.n_barrel_use) * comp.Q_BARREL;
    const Real e_in = comp.IC_EG;
    bool c_in = bool(work.CONVERGED);

    G.W(CLV::W_CONTROL) = CONTROL_OUTLET;
    debug_line(job, 1, " FORCE OUTLET CONTROL");
    full_bounds(s, Q);
    C_W_ITR0(job, Q, node, c);
    const Real q_out = static_cast<Real>(G.F.n_barrel_use) * comp.Q_BARREL;
    const Real e_out = comp.OC_EG;
    bool c_out = bool(work.CONVERGED);

    const Real b = road_lowest(c.road);
    // Heights above the lowest road point are stretched by 5 percent each way: a low point of 100
    // and energies of 104 and 106 give bounds of 103.8 and 106.3. Flows get 2 percent: 300 and 250
    // give 245 to 306.
    s.EU = b + Real(1.05) * std::max(e_in - b, e_out - b);
    s.EL = b + Real(0.95) * std::min(e_in - b, e_out - b);
    s.QU = std::max(Real(1.02) * q_in, Real(1.02) * q_out);
    s.QL = std::min(Real(0.98) * q_in, Real(0.98) * q_out);
    G.W(CLV::W_CONTROL) = saved_code;
    debug_line(job, 1, " TURN FORCING OFF");
    C_W_ITR0(job, Q, node, c);

    // With its own control the group may jump between inlet and outlet from trial to trial and
    // never settle. The search is then repeated with one control held; when both forced runs
    // converged, it is the one with the higher energy.
    if ((c_in || c_out) && !work.CONVERGED && saved_code == CONTROL_HIGHER) {
        int force = 0;
        if (c_in && c_out)
            force = e_in > e_out ? CONTROL_INLET : CONTROL_OUTLET;
        else if (c_in && e_in >= e_out)
            force = CONTROL_INLET;
        else if (e_out >= e_in)
            force = CONTROL_OUTLET;
        if (force != 0) {
            full_bounds(s, Q);
            G.W(CLV::W_CONTROL) = force;
            C_W_ITR0(job, Q, node, c);
            if (comp.CONTROL == CONTROL_INLET)
                c_in = bool(work.CONVERGED);
            else
                c_out = bool(work.CONVERGED);
        }
    }
    if (!(c_in && c_out)) {
        MSG_FLAGS f{};
        // Each group evaluation packs its flags anew, so these warnings are merged into the packed
        // word after the last run; set earlier they would be lost.
        unpack_flag_words(comp.FLAGS(1), f);
        if (!c_in) f.warning(93) = FLAG_ON;
        if (!c_out) f.warning(94) = FLAG_ON;
        pack_flag_words(f, comp.FLAGS(1));
    }
    // The control that did not govern reports the energy from its own forced run, not the one
    // computed for the final split.
    if (comp.CONTROL == CONTROL_INLET)
        comp.OC_EG = e_out;
    else
        comp.IC_EG = e_in;
    G.W(CLV::W_CONTROL) = saved_code;
}

} // namespace

// The weir record keeps this evaluation, so the last call made decides what the results show for
// the road.
Real C_WEIR(JobControl& job, Real E, RoadWeir& road) {
    WEIR(job, E, road.xs, road.weir, road.tail, road.result);
    road.result.R(WR::EG) = E;
    return road.result.R(WR::Q);
}

void C_W_ITR5(const JobControl& job, CulvertWork& work, bool& ABOVE) {
    WeirSearch& s = work.SEARCH;
    ++work.ITER;
    // The barrels need less than the weir's energy, so the answer has less over the weir and more
    // through the barrels. With Q = 100, E = 105, 40 over the weir and EC = 103 for the other 60,
    // the bounds become EU = 105.05, EL = 103 and QL = 60. The other branch mirrors this.
    if (s.EC <= s.E) {
        ABOVE = true;
        s.EU = std::min(s.EU, s.E + BOUND_MARGIN);
        s.EL = std::max(s.EL, s.EC);
        s.QL = std::max(s.QL, s.QC);
    } else {
        ABOVE = false;
        s.EU = std::min(s.EU, s.EC);
        s.EL = std::max(s.EL, s.E - BOUND_MARGIN);
        s.QU = std::min(s.QU, s.QC);
    }
    s.ABOVE = ABOVE;
    if (debug_at(job, 1)) {
        if (debug_at(job, 2))
            debug_line(job, 2,
                       " NTRL   EG-WEIR EG-CULVERT   Q-WEIR Q-CULVERT    EG-MAX    EG-MIN"
                       "     Q-MAX     Q-MIN    QTOTAL     EG-DS   WSEL-DS");
        // Prints zero for a bound that is still an unset marker.
        auto v = [](Real x) { return within_markers(x) ? x : Real(0); };
        debug_line(job, 1,
                   rt::format("(I5,6F10.2,5F10.2)", work.ITER, v(s.E), v(s.EC), v(s.QW), v(s.QC),
                              v(s.EU), v(s.EL), v(s.QU), v(s.QL), work.Q_TOTAL, work.DS_EG,
                              work.DS_WS));
    }
}

// Applies the same bound rules as C_W_ITR5 without its trace lines; here the flow that QC leaves
// out includes the gates' share.
void C_WG_MX_MN(CulvertWork& work) {
    WeirSearch& s = work.SEARCH;
    ++work.ITER;
    if (s.EC <= s.E) {
        s.ABOVE = true;
        s.EU = std::min(s.EU, s.E + BOUND_MARGIN);
        s.EL = std::max(s.EL, s.EC);
        s.QL = std::max(s.QL, s.QC);
    } else {
        s.ABOVE = false;
        s.EU = std::min(s.EU, s.EC);
        s.EL = std::max(s.EL, s.E - BOUND_MARGIN);
        s.QU = std::min(s.QU, s.QC);
    }
}

void C_W_ITR0(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c) {
    search0(job, Q, node, c, false);
}
void C_W_ITR1(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c, bool& DONE) {
    search1(job, Q, node, c, false, DONE);
}
void C_W_ITR2(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c, int LIMIT) {
    search2(job, Q, node, c, false, LIMIT);
}
void C_W_ITR3(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c, int LIMIT) {
    search3(job, Q, node, c, false, LIMIT);
}
void C_WG_ITR0(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c) {
    search0(job, Q, node, c, true);
}
void C_WG_ITR1(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c, bool& DONE) {
    search1(job, Q, node, c, true, DONE);
}
void C_WG_ITR2(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c, int LIMIT) {
    search2(job, Q, node, c, true, LIMIT);
}
void C_WG_ITR3(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c, int LIMIT) {
    search3(job, Q, node, c, true, LIMIT);
}

void C_W_ITR(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c) {
    // Must come before the debug test below, which then sees the lowered level.
    LowerDebug lower(job, 2);
    if (debug_at(job, 3)) debug_enter(job, 3, "C_W_ITR", "CULVERT WEIR ITERATION");
    // Forcing one control is done for a single group; with several, the search starts once from
    // open bounds.
    if (c.node.N_GROUPS > 1) {
        full_bounds(c.work.SEARCH, Q);
        C_W_ITR0(job, Q, node, c);
        return;
    }
    single_group(job, Q, node, c);
}

void C_WG_ITR(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c) {
    if (c.work.GATE_ITER || c.node.N_GROUPS > 1) {
        full_bounds(c.work.SEARCH, Q);
        C_WG_ITR0(job, Q, node, c);
        return;
    }
    single_group(job, Q, node, c);
}

// Files one weir trial: it keeps the energy with the smallest relative flow error, and converges
// on the flow or on a closed energy range. A target of zero gives no error and converges at once.
// With a target of 1000, a computed flow of 999.95 is close enough at TOL_Q = 0.0001.
void C_WEIR_MX_MN(Real E, Real Q_COMPUTED, WeirOnlySearch& s, bool& ABOVE) {
    s.COMPUTED = Q_COMPUTED;
    const Real err = s.TARGET != 0 ? std::fabs(1 - Q_COMPUTED / s.TARGET) : Real(0);
    ABOVE = Q_COMPUTED > s.TARGET;
    if (err < s.BEST_ERROR) {
        s.BEST_ERROR = err;
        s.BEST_EG = E;
    }
    if (err <= s.TOL_Q) {
        s.CONVERGED = true;
        return;
    }
    if (ABOVE) {
        s.E_UPPER = std::min(s.E_UPPER, E);
        s.Q_ABOVE = std::min(s.Q_ABOVE, Q_COMPUTED);
    } else {
        s.E_LOWER = std::max(s.E_LOWER, E);
        s.Q_BELOW = std::max(s.Q_BELOW, Q_COMPUTED);
    }
    if (s.E_UPPER - s.E_LOWER <= s.TOL_EG) s.CONVERGED = true;
}

// Looks for an energy at which the weir passes more than Q. On return, either FINISHED is set or
// an upper energy bound exists, which C_WEIR_ITR2 needs for its midpoint.
void C_WEIR_ITR1(JobControl& job, Real Q, CulvertCase& c, const CritResult& crit, bool& FINISHED) {
    WeirOnlySearch& s = c.work.WEIR_ONLY;
    FINISHED = false;
    bool above = false;
    auto evaluate = [&](Real e) {
        const Real q = C_WEIR(job, e, c.road);
        C_WEIR_MX_MN(e, q, s, above);
        return q;
    };
    if (s.E_LOWER < crit.EG) {
        const Real e0 = crit.EG;
        const Real q = C_WEIR(job, e0, c.road);
        if (q > Q) {
            // More than the flow passes at critical energy: the answer is that energy.
            if (!below_unset(s.BEST_EG)) s.BEST_EG = e0;
            FINISHED = true;
            return;
        }
        C_WEIR_MX_MN(e0, q, s, above);
        if (s.CONVERGED) {
            FINISHED = true;
            return;
        }
    }
    // The first rise reaches at least the highest road point, and further if the flow is large for
    // the relief: a relief of 4 with Q = 2000 rises 5.
    const Real d = road_highest(c.road) - s.E_LOWER;
    Real h = std::max(Real(0.5), d);
    if (d < 50 && Q > 100000)
        h = 50;
    else if (d < 25 && Q > 50000)
        h = 25;
    else if (d < 10 && Q > 10000)
        h = 10;
    else if (d < 5 && Q > 1000)
        h = 5;
    else if (d < 3 && Q > 100)
        h = 3;
    else if (d < 1 && Q > 10)
        h = 1;
    const Real e1 = d < h ? s.E_LOWER + h : road_highest(c.road);
    if (s.E_UPPER <= e1 || s.Q_ABOVE <= 2 * Q) return;
    const Real lower_before = s.E_LOWER;
    const Real q1 = evaluate(e1);
    if (s.CONVERGED) {
        FINISHED = true;
        return;
    }
    if (q1 > Q) return;
    // Uses the bound from before the trial, because a trial that stayed below has just raised
    // E_LOWER to e1. From a step of 5 the next ones are 10, 20 and 40, then 160.
    Real step = e1 - lower_before;
    for (int pass = 1; pass <= 10; ++pass) {
        step *= pass >= 4 ? 4 : 2;
        const Real e = std::max(s.E_LOWER, s.E_LOWER + step);
        evaluate(e);
        if (s.CONVERGED) {
            FINISHED = true;
            return;
        }
        if (above) break;
    }
    // No trial exceeded Q, so there is nothing to bisect and the best energy so far stands.
    if (is_unset(s.E_UPPER)) FINISHED = true;
}

void C_WEIR_ITR2(JobControl& job, Real Q, CulvertCase& c) {
    WeirOnlySearch& s = c.work.WEIR_ONLY;
    const Real floor = road_lowest(c.road);
    Real e = (s.E_UPPER + s.E_LOWER) / 2;
    bool above = false;
    for (int k = 1; k <= 31; ++k) {
        const Real q = C_WEIR(job, e, c.road);
        C_WEIR_MX_MN(e, q, s, above);
        if (s.CONVERGED) return;
        // Scales the head above the lowest road point by the flow error: at 0.8 of the flow and a
        // head of 2 the energy rises by 0.57. Negative flows are cut to zero because the power is
        // undefined for them.
        e = e + (1 - std::pow(std::max(q, Real(0)) / Q, Real(1.5))) * (e - floor);
        if (!(e > s.E_LOWER && e < s.E_UPPER)) e = (s.E_UPPER + s.E_LOWER) / 2;
    }
    // Without convergence the last trial need not be the best, so the weir record is brought back
    // to the best energy.
    if (e != s.BEST_EG && below_unset(s.BEST_EG)) C_WEIR(job, s.BEST_EG, c.road);
}

// Resets the weir-only search, brackets, refines, and publishes the energy in the work record and
// the node result. E_LOWER starts at the lowest road point, where the flow bound is zero.
void C_WEIR_ITR(JobControl& job, Real Q, CulvertCase& c, const CritResult& crit) {
    WeirOnlySearch& s = c.work.WEIR_ONLY;
    s = WeirOnlySearch{};
    s.TARGET = Q;
    s.E_UPPER = UNSET;
    s.Q_ABOVE = UNSET;
    s.E_LOWER = road_lowest(c.road);
    s.Q_BELOW = 0;
    s.BEST_ERROR = UNSET;
    s.BEST_EG = UNSET;
    s.TOL_EG = static_cast<Real>(0.01);
    s.TOL_Q = static_cast<Real>(0.0001);
    bool finished = false;
    C_WEIR_ITR1(job, Q, c, crit, finished);
    if (!finished) C_WEIR_ITR2(job, Q, c);
    c.work.RESULT_US_EG = s.BEST_EG;
    c.work.US_EG = s.BEST_EG;
    c.result.US_EG = s.BEST_EG;
}

// Adds one group's estimated range to the totals, so the caller zeroes them first. The
// coefficients in G and comp.SLOPE must already be set. The upper estimate is the larger of the
// inlet-control and orifice flows; the lower is usually the smaller.
void C_Q_FR_E2(const ClvRecord& G, const CulvertGroupComp& comp, const CulvertWork& work,
               Real& LOWER, Real& UPPER) {
    const ClvFields& f = G.F;
    const Real n = static_cast<Real>(f.n_barrel_use);
    const Real D = CG::D(G);
    const Real hw = work.US_EG - f.inv_us;
    const Real de = std::max(work.US_EG - work.DS_EG, Real(0));
    BarrelProps p;
    C_HYDPAR(hw, 1, G, p);
    const Real A = p.AREA;
    const Real root_d = std::sqrt(std::max(D, Real(0)));
    const Real qo = ORIFICE_FACTOR * A * std::sqrt(de);
    // The unsubmerged equation hw / D = K x X^M solved for the flow, where X is the flow per
    // barrel over A times the root of D. The submerged flow below solves its equation in the same
    // way; the absolute value keeps the root defined when the bracket turns negative.
    const Real qun = f.K > 0 && f.M > 0 && D > 0 && hw > 0
                         ? A * root_d * std::pow(hw / (f.K * D), 1 / f.M)
                         : Real(0);
    const Real qsub = f.C > 0 && D > 0
                          ? A * std::sqrt(D * std::fabs((hw / D - f.Y + f.KS * comp.SLOPE) / f.C))
                          : Real(0);
    const Real scale = A * root_d;
    const Real xsub = scale > 0 ? qsub / scale : Real(0);
    const Real xun = scale > 0 ? qun / scale : Real(0);
    Real qhi = 0, qmid = 0, x = 0;
    // The inlet regime follows the same limits on X as the inlet-control equations. In the
    // transition both flows count: X values of 3.8 and 3.7 take the first as upper value and 3.75
    // as middle value.
    if (xsub >= Real(4.0)) {
        qhi = qmid = qsub;
        x = xsub;
    } else {
        x = xun;
        if (xun <= Real(3.5)) {
            qhi = qmid = qun;
        } else {
            qhi = std::max(qsub, qun);
            qmid = (qsub + qun) / 2;
        }
    }
    UPPER += n * std::max(qhi, qo);
    // An inlet past the unsubmerged range with a tailwater over the outlet crown suggests a full
    // barrel, so the orifice flow alone sets the lower estimate.
    if (x >= Real(3.5) && work.DS_WS >= f.inv_ds + D)
        LOWER += n * qo;
    else
        LOWER += n * std::min(qo, qmid);
}

void C_Q_FR_E(const CulvertWork& work, const CulvertCase& c, Real& LOWER, Real& UPPER) {
    LOWER = UPPER = 0;
    // Holds the group count within the arrays; with no groups both totals stay zero.
    const int n = std::clamp(static_cast<int>(c.node.N_GROUPS), 0, CLV_GROUPS);
    for (int g = 1; g <= n; ++g) C_Q_FR_E2(c.group(g), c.comp(g), work, LOWER, UPPER);
}
