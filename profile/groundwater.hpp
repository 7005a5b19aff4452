// Groundwater interflow: a reach exchanges water with a groundwater body along a range of its
// nodes. During the standard step the interflow of the stretch between the previous and the
// current section is computed from the water surfaces, the groundwater elevation and a
// conductance; after each pass the interflows are totalled and tested for settling, and the
// settling of the node flows takes each node's interflow out of the reach.
#pragma once

#include "runtime/array.hpp"
#include "runtime/real.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/xs_work.hpp"

// Values of a connection's result record (TovGround::v).
namespace GW_RES {
inline constexpr int WS_FIRST = 1; // water surface at the first node
inline constexpr int WS_LAST = 2;  // water surface at the last node
inline constexpr int GW_FIRST = 3; // groundwater elevation at the first node
inline constexpr int GW_LAST = 4;  // groundwater elevation at the last node
inline constexpr int TOTAL = 5;    // total interflow
} // namespace GW_RES

// Interflows that settle: changes below this size always do; otherwise a change of at least
// the first fraction of the node's flow, or of the second fraction together with the third
// fraction of the interflow, does not; nor does a total that changed by the last fraction.
inline constexpr Real GW_SETTLE_SIZE = Real(0.01);
inline constexpr Real GW_SETTLE_FLOW = Real(0.02);
inline constexpr Real GW_SETTLE_FLOW_SMALL = Real(0.005);
inline constexpr Real GW_SETTLE_SHARE = Real(0.2);
inline constexpr Real GW_SETTLE_TOTAL = Real(0.2);
inline constexpr int GW_WARNING = 102;

// A groundwater connection as the interflow computation sees it.
struct GwConnection {
    int reach = 0;
    int first_node = 0, last_node = 0;
    Real level = 0;       // groundwater elevation
    Real conductance = 0; // conductance per unit length
    int nodes() const { return last_node - first_node + 1; }
};
// Number of the model's groundwater connections, and connection k.
int GW_COUNT();
GwConnection GW_CONNECTION(int k);

// Interflow of one stretch between ends 1 and 2: positive from the river into the ground.
void GW_LOSS(Real COND, Real WS1, Real WS2, Real GW1, Real GW2, Real W1, Real W2, Real CAP1,
             Real CAP2, Real LEN, Real& Q);
// Interflow of the stretch that the standard step just crossed to NODE (CUR its state, PREV
// that of the section before it).
void BCKWTR_GW(int node, const SectionSummary& ss, const XS_HYD_STATE& prev,
               const XS_HYD_STATE& cur);
// Totals of the interflows of every connection.
void GW_SUM_A();
void GW_SUM(int count, Vec1<TovGround>& results);
// Whether the interflows settled since the last pass; keeps the new ones per node.
void GW_OPTIMIZE(JobControl& job, int count, Vec1<TovGround>& results, Vec1<Real>& interflow,
                 bool ITERATION_LIMIT, bool& SETTLED, MSG_FLAGS& flags);
