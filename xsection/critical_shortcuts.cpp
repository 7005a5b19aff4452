// The two shortcuts of the critical-depth search: the three-point parabolic search for the
// minimum of the energy curve of a simple section, and the run-long table of earlier answers.
#include "xsection/critical_shortcuts.hpp"

#include "runtime/format_io.hpp"
#include "shell/table_search.hpp"
#include "xsection/critical_depth.hpp"
#include "xsection/energy_loss.hpp"
#include "xsection/ground_line.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <algorithm>
#include <cmath>

namespace {

// Half the spacing of the three points that check a stored answer.
constexpr Real CHECK_OFFSET = Real(0.05);
// Phase after which the parabolic cycle restarts from its last trial.
constexpr int RESTART_PHASE = 15;
// Damping of a trial that did not lower the energy: the share of the trial kept.
constexpr Real DAMPING = Real(0.3);

// Writes only when LOG_LEVEL is at least LEVEL; the arguments are evaluated either way.
template <class... Args>
void log_at(const JobControl& job, int level, std::string_view fmt, const Args&... args) {
    if (job.i(JC::LOG_LEVEL) >= level) rt::write(job.i(JC::LOG_UNIT), fmt, args...);
}

// Besides returning the energy, this leaves RES describing WS, so the elevation a caller evaluates
// last is the one RES holds afterwards.
Real energy_at(Real ws, Real Q, XS_WORK& copy, XS_COMP& comp, XS_RESULT& res) {
    HYDPAR(ws, Q, copy, comp, res);
    return res.S.EG;
}

} // namespace

// Runs the search in a lambda, then publishes the last trial whether or not it was accepted, so
// CRIT.KNOWN has to be tested before CRIT.WS is used. The offset and trial kept in the module
// store influence where the next search starts.
void CRIT_PAR(const JobControl& job, Real Q, const CritOptions& opt, XS_WORK& copy,
              CritResult& crit, XS_RESULT& res, MSG_FLAGS& /*own*/) {
    MOD_CRIT::Store& S = MOD_CRIT::store();
    XS_COMP& comp = S.comp;
    crit.CONVERGED = false;
    crit.KNOWN = false;
    log_at(job, 6, "(/8X,A,10X,A)", "**** CRIT_PAR ****", "USE PARABOLIC METHOD");
    const Real t = opt.TOL;
    const Real z0 = copy.ELEV.WET_LOW_A(1);
    const Real lowest = copy.ELEV.LOWEST(1);
    Real top = copy.ELEV.HIGHEST_ALL;
    bool accepted = false;
    // Preloaded from the previous search: if the lambda returns before evaluating anything, these
    // values reach CRIT with KNOWN false.
    Real trial = S.par_trial;
    Real eg_last = S.par_eg;

    auto run = [&]() {
        if (!(copy.SIMPLE && copy.N_POINT_SETS < 2)) return;
        if (opt.TOP_SLOPE) {
            Real s = 0;
            ESLOPE(top - Real(0.1), top - Real(0.2), Q, copy, res, s);
            // Energy must rise with the water surface just below the top; on a falling or flat
            // curve the search declines.
            if (!(s > 0)) return;
        }
        Real offset = S.par_offset;
        const bool same_section =
            crit.XS_NUMBER == copy.XS_NUMBER && NEAR(crit.LAST_Q, Q, Real(0.1) * Q);
        if (same_section) {
            const Real last = crit.LAST_WS;
            // For exactly the same flow the earlier answer stands if its energy is below that at
            // 0.05 to either side. The 0.1 margin keeps the lower point above Z0, and the middle
            // point goes last so that RES describes the answer.
            if (crit.LAST_Q == Q && last > z0 + Real(0.1) && below_unset(last)) {
                const Real e1 = energy_at(last - CHECK_OFFSET, Q, copy, comp, res);
                const Real e2 = energy_at(last + CHECK_OFFSET, Q, copy, comp, res);
                const Real e0 = energy_at(last, Q, copy, comp, res);
                if (e0 < e1 && e0 < e2) {
                    trial = last;
                    eg_last = e0;
                    accepted = true;
                    return;
                }
            }
            // The start is 0.9 of the last depth: a depth of 10 gives F = 20 and an offset of 9,
            // unless the flow's minimum step exceeds F.
            Real f = 2 * (std::min(crit.LAST_WS, top) - lowest);
            EL_DIF_Q(Q, f);
            offset = Real(0.45) * f;
        } else {
            // Otherwise D is the depth to the lower bank, or half the minimum step if that is
            // greater, and it bounds the carried offset: D = 10 allows 2 to 9.
            Real f = 2 * (crit_bank_elevation(copy, false) - lowest);
            EL_DIF_Q(Q, f);
            S.par_depth = f / 2;
            offset = std::clamp(offset, Real(0.2) * S.par_depth, Real(0.9) * S.par_depth);
        }
        const Real D = S.par_depth;
        if (top < z0 + D) top += D;
        Real start = z0 + offset;
        if (start >= top || start <= z0 + Real(1.0)) start = (top + z0) / 2;

        log_at(job, 5, "(/1X,A,2X,A,2X,A,7X,A,8X,A,6X,A,8X,A,7X,A,5X,A,10X,A)", "NTRY", "IPAR",
               "WSEL", "EGC", "WSEL1", "EG1", "EG2", "HTINC", "X", "Y");
        int ipar = 1, ntry = 1;
        Real base = start, h = 0, eg1 = 0, eg2 = 0, eg3 = 0, y = 0;
        // Each pass reads the energy of the previous trial and sets the next: phase 1 places the
        // base, 2 and 3 step up by H, 4 fits a parabola, and later phases judge its vertex.
        for (;;) {
            bool restart = false;
            if (ipar == 1) {
                h = Real(0.05) * (start - z0);
                // Keeps all three points under the top: with Z0 = 0, top 100 and start 95, H is
                // 4.75 and the start drops to 90.49.
                if (start + 2 * h + Real(0.01) > top) start = top - (2 * h + Real(0.01));
                base = start;
                trial = base;
            } else if (ipar == 2) {
                eg1 = eg_last;
                h = Real(0.05) * (base - z0);
                trial = base + h;
            } else if (ipar == 3) {
                eg2 = eg_last;
                trial = base + 2 * h;
            } else if (ipar == 4) {
                eg3 = eg_last;
                const Real d1 = eg2 - eg1, d2 = eg3 - eg2;
                const Real high = z0 + Real(1.5) * (base - z0);
                const Real low = z0 + Real(0.5) * (base - z0);
                y = low;
                if (d1 == 0 && d2 == 0) {
                    accepted = true;
                    return;
                }
                // Without upward curvature there is no minimum to fit, so the trial jumps to the
                // bound on the falling side. Otherwise it is the vertex: energies 10, 9, 9 with H
                // = 1 give BASE + 0.5 + 1, midway between the equal points.
                if (d2 - d1 <= 0)
                    trial = d1 < 0 ? high : low;
                else
                    trial = std::clamp(base + h / 2 - h * d1 / (d2 - d1), low, high);
                h = Real(0.05) * (trial - z0);
            } else {
                const Real eg = eg_last;
                y = 2 * t;
                // Acceptance needs a trial close to the base and an energy at most 0.01 above the
                // base's; failing the latter, base 10 and trial 14 would damp to 11.2.
                if (std::abs(trial - base) <= 2 * t) {
                    if (eg <= eg1 + Real(0.01)) {
                        accepted = true;
                        return;
                    }
                    trial = DAMPING * trial + (1 - DAMPING) * base;
                } else if (eg > eg1) {
                    trial = DAMPING * trial + (1 - DAMPING) * base;
                }
                // An energy no higher than the base's moves the base to the trial; otherwise
                // damping goes on against the old base until the restart phase forces the move.
                if (ipar >= RESTART_PHASE || eg <= eg1) {
                    restart = true;
                    base = trial;
                }
            }
            if (restart) {
                // Phase 1 is skipped because the base is already chosen and its energy is
                // evaluated below; a restart does not add to NTRY.
                ipar = 2;
            } else {
                ++ipar;
                ++ntry;
            }
            if (ntry >= opt.PARABOLIC_LIMIT) return;
            eg_last = energy_at(trial, Q, copy, comp, res);
            log_at(job, 5, "(1X,I3,1X,I3,5(2X,F9.3),2X,F7.4,2(2X,F7.4))", ntry, ipar, trial,
                   eg_last, base, eg1, eg2, h, Real(0.01), y);
        }
    };
    run();

    if (accepted && trial < top - Real(0.01)) {
        crit.KNOWN = crit.CONVERGED = true;
        if (trial < copy.ELEV.CRIT_FLOOR) crit.KNOWN = crit.CONVERGED = false;
    } else {
        crit.KNOWN = crit.CONVERGED = false;
    }
    crit.WS = crit.PAR_WS = trial;
    crit.EG = crit.PAR_EG = eg_last;
    crit.MULTIPLE = false;
    crit.DEPTH = trial - lowest;
    S.par_offset = crit.DEPTH;
    S.par_trial = trial;
    S.par_eg = eg_last;
    log_at(job, 6, "(8X,A)", "**** EXIT CRIT_PAR ****");
}

void CRIT_TAB(const JobControl& /*job*/, bool STORE, Real Q, const CritOptions& opt, XS_WORK& copy,
              XS_COMP& comp, CritResult& crit, XS_RESULT& res, bool& FOUND, MSG_FLAGS& flags,
              MSG_FLAGS& own) {
    MOD_CRIT::Store& S = MOD_CRIT::store();
    FOUND = false;
    if (opt.TABLE_INIT) {
        // Only the first call sizes the table; later ones just empty it, whatever TABLE_SIZE then
        // says.
        if (!S.table.allocated()) S.table.resize(std::max(opt.TABLE_SIZE, I4(0)));
        MOD_CRIT::TableEntry empty;
        empty.ws.fill(UNSET);
        S.table.fill(empty);
        return;
    }
    const long e = opt.TABLE_ENTRY;
    // An entry outside the table (or a table never initialised) holds no answer.
    if (e < S.table.lbound() || e > S.table.ubound()) return;
    MOD_CRIT::TableEntry& entry = S.table(e);
    if (STORE) {
        entry.ws(1) = crit.WS;
        for (int i = 1; i <= 3; ++i) entry.ws(i + 1) = crit.WS_LIST(i);
        F_PACK(own, entry.error_word, entry.warning_words, entry.note_words);
        return;
    }
    // A stored answer holds for one flow only, so even a slight change of Q is a miss.
    if (Q != crit.LAST_Q) return;
    const Real ws = entry.ws(1);
    if (!below_unset(ws)) return;
    XS_RESULT& scratch = S.scratch;
    // The side points go to the scratch result; only the stored elevation itself is evaluated into
    // RES.
    const Real e1 = energy_at(ws - CHECK_OFFSET, Q, copy, comp, scratch);
    const Real e2 = energy_at(ws + CHECK_OFFSET, Q, copy, comp, scratch);
    const Real e0 = energy_at(ws, Q, copy, comp, res);
    if (!(e0 < e1 && e0 < e2)) return;
    FOUND = true;
    crit.WS = ws;
    crit.EG = e0;
    // Unpacking consumes the words, so the entry keeps its own.
    MOD_CRIT::TableEntry words = entry;
    F_UNPACK(own, words.error_word, words.warning_words, words.note_words);
    F_ADD(own, flags);
    // Slot 3 holds the second minimum; when it is unset, the answer alone forms the list.
    if (!below_unset(entry.ws(3))) {
        crit.WS_LIST(1) = ws;
        crit.EG_LIST(1) = e0;
        crit.MIN_COUNT = 1;
    } else {
        int n = 0;
        for (int i = 2; i <= 4; ++i) {
            if (!below_unset(entry.ws(i))) continue;
            ++n;
            crit.WS_LIST(n) = entry.ws(i);
            // Energies are not stored, so they are recomputed, again in scratch to leave RES at
            // the answer.
            crit.EG_LIST(n) = energy_at(entry.ws(i), Q, copy, comp, scratch);
        }
        crit.MIN_COUNT = n;
    }
    crit.DEPTH = ws - copy.ELEV.LOWEST(1);
    crit.LAST_WS = ws;
    crit.LAST_Q = Q;
    crit.XS_NUMBER = copy.XS_NUMBER;
}
