// Floodplain encroachment: the driver that runs around every standard step of an encroached
// section, the five methods that place the left and right encroachment stations, the
// external-boundary form, the read-back of the stations in force and the sediment blocks of a
// movable-bed section.
//
// Methods: 1 fixed stations, 2 a fixed top width centred between the banks, 3 a percent
// reduction of conveyance, 4 a target water-surface rise, 5 target water-surface and energy
// rises reached by trial standard steps. The reference of methods 3 to 5 is the first
// profile's water surface and energy grade at the section (its regime record).
#pragma once

#include "profile/network_fields.hpp"
#include "runtime/array.hpp"
#include "runtime/real.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/step_records.hpp"
#include "shell/model/xs_work.hpp"

// Pass codes of ENCROACH.
inline constexpr int ENCR_BEFORE_STEP = 0;
inline constexpr int ENCR_AFTER_STEP = -1;

// Station tolerance of the station searches (ft).
inline constexpr Real ENCR_STATION_TOL = Real(0.1);
// Method 5: conveyance-reduction steps of the scan and the room of the trial history
// (entry 0 the first trial, entries 1..ENCR_HISTORY_MAX the scan ordered by reduction).
inline constexpr int ENCR_SCAN_STEPS = 20;
inline constexpr int ENCR_HISTORY_MAX = 20;

// Fields of XS_WORK's encroachment settings, by their use.
namespace ENCR_IN {
inline constexpr int STA_L = 1;     // method 1: left station
inline constexpr int STA_R = 2;     // method 1: right station
inline constexpr int RISE_WS = 3;   // methods 4, 5: target water-surface rise
inline constexpr int RISE_EG = 4;   // method 5: target energy rise
inline constexpr int PERCENT = 5;   // method 3: percent conveyance reduction
inline constexpr int TOP_WIDTH = 6; // method 2: top width
inline constexpr int OFFSET_L = 1;  // ENCR_R: left offset
inline constexpr int OFFSET_R = 2;  // ENCR_R: right offset
} // namespace ENCR_IN

// One trial of method 5: conveyance reduction, water surface, energy, signed contraction or
// expansion loss (negative when the step contracted), top width.
struct EncrTrial {
    Real dk = 0, ws = 0, eg = 0, ce = 0, tw = 0;
};

// The encroachment record: rewritten for every section except the method-5 fields that carry
// from one section of a method-5 chain to the next (previous top width, node link, counters).
struct EncrRecord {
    Real sta_l = 0, sta_r = 0;   // left and right encroachment stations
    Real ref_ws = 0, ref_eg = 0; // first-profile water surface and energy grade
    Fix1<Real, 4> k_ref{};       // conveyances at the reference water surface, open section:
                                 // total, left overbank, channel, right overbank
    Real tw_prev = 0;            // top width of the last encroached section (E_END)
    Real k_remove = 0;           // conveyance to remove: total, left, right
    Real k_remove_l = 0, k_remove_r = 0;
    Real offset_l = 0, offset_r = 0;
    Real tol = 0;     // method 5: tolerance on the differences from the targets
    Real rel_tol = 0; // relative conveyance tolerance of the station searches
    Real sta_tol = ENCR_STATION_TOL;
    Real rise_tol = 0; // target water-surface rise / 20
    std::int32_t iter_limit = 0;
    std::int32_t link = 0; // node link of the method-5 chain
    bool equal_split = false;

    // Method 5.
    Array1<EncrTrial> hist{0, ENCR_HISTORY_MAX, EncrTrial{}};
    Real ws_target = 0, eg_target = 0; // UNSET when the section gives no such rise
    Real dk = 0;                       // current conveyance reduction
    Real over_ws = 0, over_eg = 0;     // last trial that exceeded a target
    Real under_ws = 0, under_eg = 0;   // last trial below both targets
    Real k_upper = 0, k_lower = 0;     // reduction bounds (+UNSET / -UNSET when none)
    Real dk_max = 0;                   // reduction with both stations at their limits
    Real best_dws = 0, best_deg = 0, best_dg = 0, best_dk = 0;
    Real d_ws = 0, d_eg = 0, d_g = 0;           // differences of the last trial from the targets
    Real g_over = 0, g_under = 0, g_target = 0; // governing values
    std::int32_t trials = 0;
    std::int32_t n_hist = 0;
    std::int32_t exceed_count = 0; // exceed counter C, 0..7
    std::int32_t below_count = 0;  // below counter D, 0..7
    bool gov_is_ws = false;        // the water surface governs
    bool reversed = false;         // the governing value falls as the reduction grows
    bool exceeded = false, below = false, narrow = false, converged = false;
};

// The encroachment routines' persistent state.
namespace MOD_ENCR {
struct Store {
    EncrRecord rec{};
    XS_RESULT work{};     // ENCROACH's working output record
    MSG_FLAGS m5_flags{}; // flags of the method-5 trial steps
};
Store& store(); // a registered module store
} // namespace MOD_ENCR

void ENCROACH(JobControl& job, NodeRecord& node, int pass_code, StepControl& step, XS_WORK& xs,
              XS_COMP& comp, XS_HYD_STATE& prev, CritOptions& crit_opt, SectionSummary& ss,
              XS_RESULT& res, XS_HYD_STATE& cur, CritResult& crit, StepResult& result,
              MultiSolution& multi, RegimeRecords& regime, MSG_FLAGS& flags);
void EXT_ENCR(JobControl& job, NodeRecord& node, StepControl& step, XS_WORK& xs, XS_COMP& comp,
              XS_HYD_STATE& prev, CritOptions& crit_opt, SectionSummary& ss, XS_RESULT& res,
              XS_HYD_STATE& cur, CritResult& crit, StepResult& result, MultiSolution& multi,
              RegimeRecords& regime, MSG_FLAGS& flags, EndBoundary& boundary);
// Puts the stations stored for the current profile in force (subcritical pass or mixed run).
void ENCR_XS(JobControl& job, NodeRecord& node, XS_WORK& xs);

// Methods 1 to 4.
void E_METH1(JobControl& job, NodeRecord& node, XS_WORK& xs, EncrRecord& e, MSG_FLAGS& flags);
void E_METH2(JobControl& job, XS_WORK& xs, EncrRecord& e, MSG_FLAGS& flags);
void E_METH3(JobControl& job, Real WS_REF, Real Q, XS_WORK& xs, XS_COMP& comp, XS_RESULT& res,
             XS_RESULT& work, EncrRecord& e, MSG_FLAGS& flags);
void E_METH4(JobControl& job, Real WS_REF, Real Q, XS_WORK& xs, XS_COMP& comp, XS_RESULT& res,
             XS_RESULT& work, EncrRecord& e, MSG_FLAGS& flags);
// The conveyance to remove (VALUE x total with RELATIVE, else VALUE) shared between the
// overbanks in proportion to their conveyances, or equally with EQUAL_SPLIT.
void E_K_RED(const Fix1<Real, 4>& K, Real VALUE, bool RELATIVE, bool EQUAL_SPLIT, Real& RED_L,
             Real& RED_R);
// Stations that remove e.k_remove_l and e.k_remove_r from the overbanks at water surface WS.
void E_M3_STA(JobControl& job, Real WS, Real Q, XS_WORK& xs, XS_COMP& comp, XS_RESULT& res,
              XS_RESULT& work, EncrRecord& e, MSG_FLAGS& flags);
// Method 4's reductions and stations for the target rise RISE over WS_REF.
void E_M4_STA(JobControl& job, Real WS_REF, Real Q, XS_WORK& xs, XS_COMP& comp, XS_RESULT& res,
              XS_RESULT& work, Real RISE, EncrRecord& e, MSG_FLAGS& flags);
// What the encroachment did, after the step.
void E_END(JobControl& job, Real Q, XS_WORK& xs, XS_COMP& comp, XS_RESULT& res, XS_RESULT& work,
           EncrRecord& e, RegimeRecords& regime, MSG_FLAGS& flags);

// Method 5.
void E_METH5(JobControl& job, NodeRecord& node, Real WS_REF, Real Q, StepControl& step, XS_WORK& xs,
             XS_COMP& comp, XS_HYD_STATE& prev, CritOptions& crit_opt, SectionSummary& ss,
             XS_RESULT& res, XS_RESULT& work, XS_HYD_STATE& cur, CritResult& crit, EncrRecord& e,
             StepResult& result, MultiSolution& multi, MSG_FLAGS& flags, MSG_FLAGS& m5_flags);
void E_M5_BEG(JobControl& job, NodeRecord& node, Real WS_REF, Real Q, StepControl& step,
              XS_WORK& xs, XS_COMP& comp, XS_HYD_STATE& prev, CritOptions& crit_opt,
              SectionSummary& ss, XS_RESULT& res, XS_RESULT& work, XS_HYD_STATE& cur,
              CritResult& crit, EncrRecord& e, StepResult& result, MultiSolution& multi,
              MSG_FLAGS& flags, MSG_FLAGS& m5_flags, bool& DONE);
void E_M5_B_S(JobControl& job, NodeRecord& node, Real Q, StepControl& step, XS_WORK& xs,
              XS_COMP& comp, XS_HYD_STATE& prev, CritOptions& crit_opt, SectionSummary& ss,
              XS_RESULT& work, XS_HYD_STATE& cur, CritResult& crit, EncrRecord& e,
              StepResult& result, MultiSolution& multi, MSG_FLAGS& m5_flags, Real LOWER, Real UPPER,
              int STEPS, bool STOP_SIDE, bool STOP_ON_BOUND, bool STOP_ON_CONV, bool RECORD, int& N,
              bool& DONE, bool& STOPPED);
void E_M5(JobControl& job, NodeRecord& node, Real Q, StepControl& step, XS_WORK& xs, XS_COMP& comp,
          XS_HYD_STATE& prev, CritOptions& crit_opt, SectionSummary& ss, XS_RESULT& work,
          XS_HYD_STATE& cur, CritResult& crit, EncrRecord& e, StepResult& result,
          MultiSolution& multi, MSG_FLAGS& m5_flags);
void E_M5_ITR(JobControl& job, NodeRecord& node, Real Q, StepControl& step, XS_WORK& xs,
              XS_COMP& comp, XS_HYD_STATE& prev, CritOptions& crit_opt, SectionSummary& ss,
              XS_RESULT& work, XS_HYD_STATE& cur, CritResult& crit, EncrRecord& e,
              StepResult& result, MultiSolution& multi, MSG_FLAGS& m5_flags);
// One trial: the stations that remove the conveyance reduction DK at the reference water
// surface, then a standard step with them.
void E_M5_STD(JobControl& job, NodeRecord& node, Real Q, StepControl& step, XS_WORK& xs,
              XS_COMP& comp, XS_HYD_STATE& prev, CritOptions& crit_opt, SectionSummary& ss,
              XS_RESULT& work, XS_HYD_STATE& cur, CritResult& crit, StepResult& result,
              MultiSolution& multi, EncrRecord& e, MSG_FLAGS& m5_flags, Real DK);
void E_M5_DEL(Real WS, Real EG, EncrRecord& e);
void E_M5_BST(EncrRecord& e);
// The next trial when the scan found no bracket (or the answer came out too narrow).
void E_M5_NXT(JobControl& job, NodeRecord& node, Real Q, StepControl& step, XS_WORK& xs,
              XS_COMP& comp, XS_HYD_STATE& prev, CritOptions& crit_opt, SectionSummary& ss,
              XS_RESULT& work, XS_HYD_STATE& cur, CritResult& crit, EncrRecord& e, bool ENERGY_MET,
              bool BOTH_MET, StepResult& result, MultiSolution& multi, MSG_FLAGS& m5_flags);
// The choice of E_M5_NXT alone: the conveyance reduction of the next trial. LAST is the last
// trial.
Real E_M5_CHOICE(const EncrRecord& e, const EncrTrial& last, bool ENERGY_MET, bool BOTH_MET);

// Raises the computational line to each encroachment block's top.
void ENCR_SE(BlockRecord& blocks, XS_WORK& xs);
// One block (the first of the record).
void ENCR_SE2(BlockRecord& one, XS_WORK& xs);
