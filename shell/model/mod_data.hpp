// MOD_DATA: the one global store of the loaded model. Its fixed records, its stores (arrays of
// values and records, all indexed from 1) and the routines that allocate them.
//
// The stores are allocated once per run from the size record (MD_INIT_REACH_J_WS, MD_INIT and
// the small allocators the readers call), filled by the input reader, completed by the job
// initialisation and then read through the accessors (accessors.hpp). Only the worker thread
// touches them.
#pragma once

#include "runtime/module_store.hpp"
#include "runtime/shared_records.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/rule_records.hpp"
#include "shell/model/step_records.hpp"
#include "shell/model/structure_records.hpp"
#include "shell/model/xs_records.hpp"

#include <cstdint>
#include <new>
#include <string>
#include <string_view>

// Rule-variable store capacity after MD_INIT.
inline constexpr int RULE_VAR_START_CAPACITY = 4;
// Unit factors of a metric run.
inline constexpr Real METRIC_AREA_FACTOR = static_cast<Real>(0.092903);
inline constexpr Real METRIC_FLOW_FACTOR = static_cast<Real>(0.028317);
inline constexpr Real METRIC_LENGTH_FACTOR = static_cast<Real>(0.3048);
// Points of a boundary rating curve.
inline constexpr int RATING_POINTS = 100;

// Run-level settings of lateral structures: one set for the whole model, overwritten by every
// lateral structure read.
struct LateralSettings {
    Fix1<std::int32_t, 4> ints{};
    Real real = 0;
    Vec1<Real> per_profile;    // per profile, read in post-processing runs only
    L4 not_per_profile{};      // the per-profile values were not read
    L4 per_profile_read{};     // they were read
    L4 present{};              // a lateral structure has been read
    std::int32_t node_int = 0; // the node header's integer of the last lateral structure
};

struct ModData {
    // Fixed records.
    SizeRecord size{};
    ReadCounter read{};
    JobControl job{};         // the store's copy, written by MD_JOB_C
    SeFilterOptions SE_OPT{}; // station-elevation filter options
    FlowDistOptions QD_OPT{}; // flow-distribution options
    StdStepOptions SS_OPT{};  // standard-step options as read
    StepControl STEP_OPT{};   // the run's step-control record (copied per node)
    CritOptions CRIT_OPT{};   // the run's critical-depth options (copied per node)

    // Scalar run settings.
    Text<64> title;
    L4 metric{};
    Real area_factor = 1;
    Real flow_factor = 1;
    Real length_factor = 1;
    std::int32_t friction_method = 0;
    Real weir_default = 0, weir_default_work = 0;
    Real gate_default = 0, gate_default_work = 0;
    Real sim_weight = 1;       // this run's share of the simulation progress
    std::int32_t cur_prof = 1; // current profile number
    std::int32_t loop_index = 0;
    L4 movable_bed{};         // sections take their geometry from SE_DATA
    L4 groundwater{};         // the run has groundwater connections
    std::string project_file; // file names derived by the run sequence
    std::string tov_file;
    std::string hdf_file;
    std::string blf_file; // binary profile file (the unsteady program's; blank in steady)
    // Texts of the unsteady program's plan, recorded in the HDF5 header and the Tov export.
    std::string project_title, plan_title, short_id;
    // Start of the time axis of the HDF5 and Tov output: day number and hour of the day.
    std::int32_t run_start_day = 0;
    R8 run_start_hour = 0;

    // Network.
    Vec1<NodeRecord> NODE;
    Vec1<NodeCompanion> NODE_COMP;
    Vec1<ReachRecord> REACH_S;
    Vec1<JunctionRecord> JUNC;
    Vec1<WsProfRecord> WS_PROF; // the run sequence's per-section profile records

    // Per-section stores (NXS).
    Vec1<SeRangeRecord> XS_SE_RANGE;
    Vec1<std::int32_t> XS_NLINE;
    Vec1<MannRangeRecord> XS_MANN_RANGE;
    Vec1<Real> XS_BANK_L, XS_BANK_R;
    rt::SharedRecords<Fix1<LeveeRecord, 3>> XS_LEVEE;
    rt::SharedRecords<IneffRecord> XS_INEFF;
    rt::SharedRecords<BlockRecord> XS_BLOCK;
    ClipStore XS_CLIP;
    ClipStore XS_CLIP_OWN;
    rt::SharedRecords<IceRecord> XS_ICE;
    Vec1<HydTblRecord> XS_HYD_TBL;
    rt::SharedRecords<PilotRecord> XS_PILOT;
    Vec1<std::int32_t> XS_RC_IDX;
    Vec1<Fix1<std::int32_t, 2>> XS_DEBRIS; // pier-debris index and a flag
    Vec1<std::int32_t> XS_INIT_1, XS_INIT_2, XS_INIT_3, XS_INIT_4;
    Vec1<WsProfRecord> XS_PROF_WS;

    // Point stores.
    Vec1<Real> SE_STA, SE_ELEV;  // SE
    Vec1<Real> MANN_STA, MANN_N; // MANN
    Mat2<std::int32_t> QD_SET;   // 5 x Q_DIST
    Vec1<Real> QD_STA;           // Q_DIST_STA

    // Pier sections (XSEC_WITH_PIER).
    Vec1<Fix2<std::int32_t, 2, 2>> PIER_SE_RANGE;
    Vec1<CLIP_LIST> PIER_CLIP;
    Vec1<PierLineRecord> PIER_LINE;

    // Section tables.
    Vec1<MannVertRecord> MANN_VERT_TBL;
    Vec1<FlowFactorTable> NADJ_FLOW_TBL_G, NADJ_FLOW_TBL_F;
    Vec1<SeasonTable> NADJ_SEAS_TBL_G, NADJ_SEAS_TBL_F;
    Vec1<EncrSetRecord> ENCR_SET;
    Vec1<ObsWsRecord> OBS_WS;
    Vec1<Curve100Record> CURVE_100_TBL;
    Vec1<XsRatingRecord> XS_RATING_TBL;
    Vec1<DebrisRecord> DEBRIS_TBL;
    Mat2<Real> COEF_CE; // COEF x 2
    Vec1<std::int32_t> COEF_NODE;

    // Per-profile flow data.
    Vec1<std::int32_t> PROF_NQ; // PROF
    Mat2<Real> PROF_Q;          // Q_CHANGE x PROF
    Mat2<std::int32_t> PROF_Q_NODE;
    Mat2<std::int32_t> WS_CHG_NODE; // WS_CHANGE x (0..PROF)
    Mat2<Real> WS_CHG_VAL;          // WS_CHANGE x PROF
    Vec1<Real> LW_OLD_Q;

    // Boundary rating curves.
    Mat2<Real> RC_A, RC_B; // 100 x RATING
    Vec1<std::int32_t> RC_NPT;

    // Structures.
    Vec1<IbRecord> IB_DATA;
    Vec1<BrRecord> BR_DATA;
    Vec1<WeirRecord> WEIR_DATA;
    Vec1<IwRecord> IW_DATA;
    Vec1<LwRecord> LW_DATA;
    Vec1<ClvGrpRecord> CLV_GRP_DATA;
    Vec1<ClvRecord> CLV_DATA;
    Vec1<ClvShapeRecord> CLV_SHAPE_DATA;
    Vec1<StoRecord> STO_DATA;
    Vec1<PumpRecord> PUMP_DATA;
    Vec1<GateRcRecord> GATE_RC_DATA;
    Vec1<RcFamilyRecord> RC_FAMILY_DATA;
    Vec1<LbRecord> LB_DATA;
    Vec1<SeDataRecord> SE_DATA;

    // Operation rules and pump rules.
    Vec1<RuleSet> RULE_SET;
    Vec1<RuleVar> RULE_VAR;
    std::int32_t rule_var_capacity = 0;
    std::int32_t rule_var_count = 0;
    Vec1<RuleCon> RULE_CON_DATA;
    Vec1<TableVar> TABLE_VAR_DATA;
    Fix1<std::int32_t, 3> table_dims{}; // dimensions of the last table variable allocated
    Vec1<PumpRuleSet> PUMP_RULE_SET_DATA;
    Vec1<PumpRule> PUMP_RULE_DATA;
    RuleCounts rule_counts{};
    Vec1<RuleLookback> RULE_LOOKBACK; // grows as look-back variables are read

    LateralSettings lateral_settings{};
};

// The store; rt::reset_all_modules() brings it back to its start state (tests run models one
// after another).
extern rt::ModuleStore<ModData> MOD_DATA;

// Size adjustments made after the size records are read (by the size reader): the margins of
// NXS and SE, the counts raised to 1, CLVRT_GRP taken from CLVRT before CLVRT is raised, the
// +1 counts and the unit factors. Job-control fields 23-28 are set on the way.
void adjust_size_record(SizeRecord& size, JobControl& job, bool metric);

// A store that cannot get its memory ends the run naming the store and the allocating routine,
// instead of leaving the process to die in the allocator.
[[noreturn]] void store_memory_stop(std::string_view store, std::string_view routine);
template <class F> void allocate_store(std::string_view store, std::string_view routine, F&& f) {
    try {
        f();
    } catch (const std::bad_alloc&) {
        store_memory_stop(store, routine);
    }
}

// Allocation of the reach store, the junction store and the run sequence's per-section profile
// records.
void MD_INIT_REACH_J_WS(int nreach, int njunction, int nxs);
// Allocation of every other store, in the fixed order, with the presets.
void MD_INIT();

// Small allocators, called by the readers when they know a size.
void MD_INIT_LEVEE_BREACH(int n);
void MD_INIT_SE_DATA(int n);
void MD_INIT_SE_DATA_LINE(int i, int n);
void MD_INIT_SE_DATA_POINTS(int i, int j, int n);
void MD_PIER_LINE(int i, int n);
void MD_INIT_GATE_RATING_CURVE(int i, int m, int k);

// Rule stores.
void MD_INIT_RULE_SET(int n);
void MD_INIT_RULE_SET_RULE(int i);
void MD_INIT_RULE_CON();
void MD_INIT_TABLE_VAR(int n);
void MD_INIT_TABLE_VAR_DIM(int i);
void MD_VAR_GET_MISC_CHECK_MAX();
void MD_INIT_RULE_PUMP_CON_RULE_PUMP(int i, int n);
