// The dispatch of an internal-boundary node to the builder of its rating-curve family, and the
// set-up routines that prepare what the builders work on: the structure's bounding cross
// sections, the limits and lowest elevations of its openings, its curve parameters, and the
// evaluator that solves the structure at a flow with the steady structure solvers.
#pragma once

#include "culvert/culvert_records.hpp"
#include "runtime/array.hpp"
#include "runtime/module_store.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/step_records.hpp"
#include "shell/model/structure_records.hpp"
#include "shell/model/xs_work.hpp"

// Builds family F of FAMILIES for internal-boundary node NODE (record NODE_RECORD, its step
// data NODE_DATA).
void HINTBND(int node, JobControl& job, NodeRecord& node_record, StepControl& node_data,
             Vec1<RcFamilyRecord>& families, int f, Vec1<WsProfRecord>& profile_records,
             MSG_FLAGS& flags);

// The curve parameters a structure record keeps for its family: counts, and the maximum
// headwater (the family's top), tailwater and flow (each unset when not given).
struct HydTableValues {
    int NF = 0, NC = 0, NP = 0;
    Real max_hw = UNSET, max_tw = UNSET, max_q = Real(3e38);
};

// The records of the structure whose family is being built (overwritten for every node).
namespace MOD_IB_SETUP {
struct Store {
    int node = 0;
    NodeRecord node_record{};
    JobControl* job = nullptr;
    Vec1<WsProfRecord>* regime = nullptr;
    IbRecord ib{};
    NodeRecord us_node{}, ds_node{};
    XS_WORK us_xs{}, ds_xs{}, face_us{}, face_ds{}, weir_xs{};
    StepControl us_step{}, ds_step{};
    CritOptions us_crit_opt{}, ds_crit_opt{};
    CritResult us_crit{}, ds_crit{};
    XS_COMP ds_comp{};
    XS_RESULT ds_res{};
    MSG_FLAGS eval_flags{};
    // A culvert crossing of a hydraulic connection: its culvert case, which ends are storage
    // areas, and the lowest inverts of its groups.
    CulvertCase crossing{};
    RoadWeir road{}; // the road weir over a multiple opening
    bool us_storage = false, ds_storage = false;
    Real invin = UNSET, invout = UNSET;
};
extern rt::ModuleStore<Store> store;
} // namespace MOD_IB_SETUP
