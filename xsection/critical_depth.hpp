// Critical depth of a cross section: the water surface of least energy for a flow.
#pragma once

#include "runtime/array.hpp"
#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/step_records.hpp"
#include "shell/model/xs_work.hpp"
#include "xsection/ws_breaks.hpp"

// Fills CRIT with the critical water surface, energy and depth of XS for flow Q (and the list
// of local minima of the energy curve) and leaves RES holding the section's properties at the
// critical water surface; merges the search's warnings and notes into FLAGS.
void CRITWS(JobControl& job, Real Q, CritOptions& opt, XS_WORK& xs, CritResult& crit,
            XS_RESULT& res, MSG_FLAGS& flags);

// The steps of the search, which the shortcuts (critical_shortcuts.hpp) share: the search range,
// the slice plan of a range between break elevations, the slices of the energy curve, the
// refinement of one local minimum and the choice among the minima; and the module state the
// family keeps between its steps and calls.
// Entries of the slice table of one search pass.
inline constexpr int CRIT_SLICE_MAX = 300;
// A velocity head above this at the parabolic answer makes the slice search run instead.
inline constexpr Real CRIT_PARABOLIC_HV_LIMIT = Real(15.0);

// The search range: WSMIN is the lowest wetted elevation; WSMAX the top of the section on the
// first pass, raised to the flow's minimum elevation step. EXT_UPPER: 1.5 times the height of
// the higher bank above WSMIN; EXTENSION: the range reaches above it.
void CRIT_INC(const XS_WORK& copy, Real Q, const CritResult& crit, Real& EXT_UPPER, bool& EXTENSION,
              bool FIRST_PASS, bool EXTENDED, bool BOTTOM, Real& WSMAX, Real& WSMIN);
// The slice plan of the range that starts at break K (WSMIN for 0) and ends at the next break
// (WSMAX after the last): part 1 from LOWER to UPPER1 with N1 slices and, with PART2, part 2
// from UPPER1 to UPPER2 with N2 slices.
void CRIT_BR(const WsBreakList& breaks, int K, Real WSMAX, Real WSMIN, Real EXT_UPPER,
             bool EXTENSION, int NMAX, int& N1, int& N2, Real& UPPER1, Real& LOWER, Real& UPPER2,
             bool& PART2);
// Appends the planned slices (water surface and energy) to WS and EG after entry COUNT, which
// grows; the table takes at most CRIT_SLICE_MAX entries.
void CRIT_EG(Real Q, XS_WORK& copy, XS_RESULT& res, Real UPPER1, Real LOWER, Real UPPER2, int N1,
             int N2, int& COUNT, bool PART2, Fix1<Real, CRIT_SLICE_MAX>& WS,
             Fix1<Real, CRIT_SLICE_MAX>& EG);
// Refines the minimum bracketed by W1 < W2 < W3 into CRIT.WS and CRIT.EG (secant search on the
// slope of the energy curve, ternary search where it is flat); CONVERGED as found. Near a break
// elevation BREAK_MIN tells whether the minimum goes away once the levees and ineffective areas
// are moved off it (COPY is put back from XS afterwards).
void CRIT_MN(const JobControl& job, Real W1, Real W2, Real W3, Real Q, const CritOptions& opt,
             const XS_WORK& xs, XS_WORK& copy, XS_RESULT& res, const WsBreakList& breaks,
             CritResult& crit, bool& BREAK_MIN);
// Chooses the answer among the N listed minima (the lowest slice without a minimum); NEAR_BREAK:
// the answer lies at a break elevation or at the top of the second ground line.
void CRIT_CHK(const CritOptions& opt, const XS_WORK& copy, const WsBreakList& breaks, int N,
              int COUNT, const Fix1<Real, CRIT_SLICE_MAX>& WS, const Fix1<Real, CRIT_SLICE_MAX>& EG,
              CritResult& crit, bool& NEAR_BREAK);

// The ground of point set 1 at the bank stations: the higher (HIGHER) or the lower of the two.
Real crit_bank_elevation(const XS_WORK& xs, bool higher);

namespace MOD_CRIT {
// One entry of the critical-depth table: the answer and the first three minima, and the flags
// the computation raised, packed.
struct TableEntry {
    Fix1<Real, 4> ws{};
    I4 error_word = 0;
    Fix1<I4, N_WARNING_WORDS> warning_words{};
    Fix1<I4, N_NOTE_WORDS> note_words{};
};
struct Store {
    XS_WORK copy{};  // the section as the caller gave it, evaluated by every step
    XS_COMP comp{};  // the family's computation switches
    MSG_FLAGS own{}; // the family's own flags, merged into the caller's at the end
    Fix1<Real, CRIT_SLICE_MAX> ws{}, eg{};
    int count = 0;
    WsBreakList breaks{};
    XS_RESULT scratch{}; // evaluations that must not disturb the caller's result
    // Carried from one parabolic search to the next, for all sections.
    Real par_offset = 0;
    Real par_depth = 0; // the bank-depth bound D
    Real par_trial = 0;
    Real par_eg = 0;
    // The critical-depth table (allocated by the first initialising call).
    Vec1<TableEntry> table;
};
extern rt::LazyModuleStore<Store> store;
} // namespace MOD_CRIT
