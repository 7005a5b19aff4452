// Split-flow optimisation: the flow ratios of the downstream reaches at split-flow junctions and
// the outflows of storage areas into reaches are adjusted between the passes of a profile until
// the energy grades agree; the hydraulic connections are solved again after each pass. The
// network passes call SPLIT_Q and REACH_Q after each counted pass; each leaves a converged flag.
// The settling of the node flows (flow_settling.hpp) and groundwater interflow
// (groundwater.hpp) complete the group.
#pragma once

#include "profile/groundwater.hpp"
#include "profile/network_fields.hpp"
#include "profile/passes/flow_settling.hpp"
#include "runtime/array.hpp"
#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/xs_work.hpp"

// Downstream reaches of a junction.
inline constexpr int SPLIT_REACHES = 5;
// Adjustments a direction history remembers: now, 1, 2 and 3 adjustments ago.
inline constexpr int SPLIT_HISTORY = 4;
// Start values of a storage outflow's tolerance and of a split's step weight.
inline constexpr Real STORAGE_OUTFLOW_TOLERANCE = Real(0.02);
inline constexpr Real SPLIT_START_WEIGHT = Real(2.0);
// Smallest ratio of energy depths a step may take: a mean energy at or below a reach's channel
// bottom gives no power to raise.
inline constexpr Real SPLIT_RATIO_FLOOR = Real(0.05);
// Warning set on a section whose split or storage outflow was taken as stored at the limit.
inline constexpr int SPLIT_LIMIT_WARNING = 100;
inline constexpr int OUTFLOW_LIMIT_WARNING = 101;

// The state of one junction's split (one record per junction, kept for the run).
struct SplitRecord {
    Real eg_mean = 0;               // flow-weighted mean energy grade of the downstream sections
    Fix1<Real, SPLIT_REACHES> eg{}; // energy grade at each downstream section
    Fix1<Real, SPLIT_REACHES> q{};  // flow there
    Fix1<Real, SPLIT_REACHES> e_depth{}; // energy grade - lowest channel elevation
    Fix1<Real, SPLIT_REACHES> ratio{};
    Fix1<Real, SPLIT_REACHES> lower{}, upper{}; // bounds of each ratio
    Fix1<Real, SPLIT_REACHES> z{};              // lowest channel elevation
    Real q_total = 0;
    Fix1<Real, SPLIT_REACHES> prev_ratio{}; // UNSET: none yet
    Fix1<Real, SPLIT_REACHES> weight{};     // step weight
    // Direction histories: (h, k) for adjustment h (1 now .. 4 three ago) of reach k.
    Fix2<bool, SPLIT_HISTORY, SPLIT_REACHES> lower_move{}, raise_move{};
    bool fixed_bounds = false;
};

namespace MOD_SPLIT {
struct Store {
    Vec1<SplitRecord> rec;        // one per junction, allocated on the first call of the run
    Vec1<std::int32_t> decreases; // per reach: consecutive decreases of a storage outflow
    Vec1<std::int32_t> increases; // and increases
};
extern rt::ModuleStore<Store> store;
} // namespace MOD_SPLIT

// Flow splits at the split-flow junctions; with FIRST_CALL set (start of a profile) only their
// records are initialised. CONVERGED is also false while the last settling of the node flows
// left a junction without flows.
void SPLIT_Q(JobControl& job, XS_WORK& xs, XS_RESULT& res, Vec1<ReachRecord>& reaches,
             Vec1<JunctionRecord>& junctions, RegimeRecords& regime, bool FIRST_CALL,
             bool ITERATION_LIMIT, bool& CONVERGED, int PASS, MSG_FLAGS& flags);
// Fixed-bounds flags: every downstream reach ends at a boundary without flow changes, or at a
// junction whose split has settled.
void SPLIT_BG(JobControl& job, Vec1<SplitRecord>& split, Vec1<ReachRecord>& reaches,
              Vec1<JunctionRecord>& junctions);
// One junction: its state (SQ_1), the adjustment (SQ_2), and the new ratios (SQ_3) or, at the
// iteration limit, the stored ones (SQ_4).
void SQ(JobControl& job, XS_WORK& xs, XS_RESULT& res, SplitRecord& split,
        Vec1<ReachRecord>& reaches, JunctionRecord& junction, RegimeRecords& regime,
        bool ITERATION_LIMIT, bool& CONVERGED, int PASS, MSG_FLAGS& flags);
void SQ_1(JobControl& job, XS_WORK& xs, XS_RESULT& res, SplitRecord& split,
          Vec1<ReachRecord>& reaches, JunctionRecord& junction, RegimeRecords& regime, int PASS);
void SQ_2(SplitRecord& split, int n, Real tolerance, bool ITERATION_LIMIT, bool& CONVERGED);
void SQ_3(const SplitRecord& split, JunctionRecord& junction);
void SQ_4(JobControl& job, JunctionRecord& junction);
// Outflows of storage areas into reaches with the storage-outflow flag.
void REACH_Q(JobControl& job, NodeRecord& node, Vec1<ReachRecord>& reaches, bool FIRST_CALL,
             bool ITERATION_LIMIT, bool& CONVERGED, int PASS, MSG_FLAGS& flags);
// One storage outflow: the reach's flow moves toward the storage area's water surface.
void RQ(JobControl& job, int reach, ReachRecord& R, bool& CONVERGED, bool ITERATION_LIMIT);
// Solves the hydraulic connections again; clears the special-node flag while one is unsettled.
void SP_CONN(JobControl& job, NodeRecord& node, Vec1<ReachRecord>& reaches, PassState& pass,
             XS_WORK& xs, XS_RESULT& res, RegimeRecords& regime, MSG_FLAGS& flags);
