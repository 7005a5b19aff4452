// The structure services the profile computation calls: the internal-boundary dispatch of a
// structure node, and with it (from their own headers, included here) the per-profile start of
// a lateral structure, the lateral-structure flows after a pass and the pump stations of a
// profile.
#pragma once

#include "culvert/culvert_records.hpp"
#include "profile/network_fields.hpp"
#include "results/output_path.hpp"
#include "runtime/module_store.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/model/structure_records.hpp"
#include "shell/model/xs_work.hpp"
#include "structures/lateral_structure.hpp"
#include "structures/pump_station.hpp"

// Solves structure node NODE (node types 2 and above) during a reach pass from the pass's
// previous-section state; the state of the bounding section it produces becomes the pass's
// previous-section state, the node's results are written, and NODE is left on that bounding
// section (inline structures and openings) or where it was (hydraulic connections).
void INTBOUND(int& node, JobControl& job, NodeRecord& node_record, Vec1<ReachRecord>& reaches,
              PassState& pass, XS_WORK& xs, XS_RESULT& res, RegimeRecords& regime,
              MSG_FLAGS& flags);

// The solver the dispatch hands a node to.
// Pump stations and storage areas met on a reach carry no structure of the reach pass: their
// flows are settled between the passes.
enum class IbRoute { OPENINGS, UNSTEADY_IC, INLINE, CROSSING, CONNECTION, PASS_OVER, NONE };
IbRoute INTBOUND_ROUTE(int node_type, bool unsteady_run, bool has_opening);

// The node window of the dispatch: upstream neighbour (1), the structure node (2), downstream
// neighbour (3).
namespace MOD_IB {
struct Store {
    Fix1<NodeRecord, 3> window{};
    // The records of a culvert crossing's computation, and the section work of one end of it.
    CulvertCase crossing{};
    XS_WORK end_xs{};
    XS_RESULT end_res{};
    // The upstream water surface the last structure of the initial conditions placed: a
    // profile that sets none at a structure's upstream section and a rating-curve look-up that
    // leaves the value as it was start from it.
    Real placed_upstream_ws = 0;
};
extern rt::LazyModuleStore<Store> store;
} // namespace MOD_IB

void I_WI(int& node, JobControl& job, NodeRecord& node_record, XS_HYD_STATE& known,
          XS_HYD_STATE& fresh, RegimeRecords& regime, MSG_FLAGS& flags);
void I_SI(int node, JobControl& job, RegimeRecords& regime, MSG_FLAGS& flags);
// The culvert case of a culvert crossing of a hydraulic connection, set up from the crossing's
// culvert record `ib`: its first group, the node values, empty work and results, the road
// weir's crest from the crossing's second internal section, and the crossing's tolerances.
// Returns the group record (its connection block names the two ends).
ClvGrpRecord CROSSING_CASE(int node, const NodeRecord& node_record, const IbRecord& ib,
                           CulvertCase& c);
void I_SC(int node, JobControl& job, NodeRecord& node_record, XS_HYD_STATE& known,
          RegimeRecords& regime, MSG_FLAGS& flags);
void INTBOUND_UN_IC(int& node, JobControl& job, NodeRecord& node_record, XS_HYD_STATE& known,
                    XS_HYD_STATE& fresh, RegimeRecords& regime, MSG_FLAGS& flags);
// The upstream water surface an unsteady run takes from the structure's rating curves; the
// steady program has none and leaves WS as it is.
void ICOND_RTC(const JobControl& job, int node, const NodeRecord& structure,
               const XS_HYD_STATE& known, Real& WS);
