// The flows of a lateral structure besides its weir line: gate groups set in the weir, culvert
// groups, a lateral rating curve, a simple linear connection to a storage area and an
// old-river diversion share. Each adds its flow and flow derivatives to the segment entries of
// the lateral work record (entry k + 1 for segment k).
#pragma once

#include "structures/lateral_structure.hpp"
#include "xsection/weir.hpp"

// The gate values of a gate group as the gate equations read them, the same for the gate
// groups of inline and lateral structures: gate value 1 the trunnion height T (0 or less: none),
// value 2 the sluice coefficient Cs, the gate header's value 4 the orifice coefficient Co,
// values 3, 4, 5 the trunnion, opening and head exponents TE, BE, HE, value 6 the weir
// coefficient over the sill Cw; switch 2 the half-head switch of the sluice equation, switch 3
// the top-referenced switch (the gate passes weir flow only); the sill is the group's derived
// elevation (its invert as read).
namespace GATEV {
Real cs(const GateGroup& g);
Real cw(const GateGroup& g);
Real co(const GateGroup& g);
Real te(const GateGroup& g);
Real be(const GateGroup& g);
Real he(const GateGroup& g);
Real trunnion(const GateGroup& g);
bool half_head(const GateGroup& g);
bool top_referenced(const GateGroup& g);
Real sill(const GateGroup& g);
} // namespace GATEV

// Positions of a gate group's result (GateResult): the flow R(1), the opening R(2) and the
// number of gates n(1) are what the results file reports first, then R2(1-4).
namespace GRV {
inline constexpr int FLOW = 1;        // R
inline constexpr int OPENING = 2;     // R
inline constexpr int D_HW = 3;        // R: derivatives of the last gate computed
inline constexpr int D_TW = 4;        // R
inline constexpr int WEIR_COEF = 5;   // R: weir coefficient used
inline constexpr int AREA = 1;        // R2: mean flow area per gate
inline constexpr int SUBMERGENCE = 2; // R2: mean submergence
inline constexpr int BOTTOM = 3;      // R2: bottom elevation
inline constexpr int HEAD = 4;        // R2: head of the last gate computed
inline constexpr int GATES = 1;       // n: number of gates
inline constexpr int STATE = 2;       // n: 1 flowing, + 2 the last gate flowed free
} // namespace GRV

// The results of one gate's equations.
struct LwGateFlow {
    Real q = 0;
    Real weir_coef = UNSET; // weir coefficient used
    Real area = 0;
    Real head = 0;
    Real d_hw = 0, d_tw = 0;
    Real submergence = 0;
    bool free = true;
    bool submerged_sluice = false;
};

void LW_Q_G(LwRecord& rec, LwWork& w, LateralResult& res, Real HIGHEST, MSG_FLAGS& flags);
// One gate group; returns the group's signed flow.
Real LW_Q_GATE(LwRecord& rec, LwWork& w, LateralResult& res, int group, Real HIGHEST,
               MSG_FLAGS& flags);
// The flow of one gate of group G from headwater stage HS to tailwater stage TS (HS >= TS).
void LW_GATE(Real HS, Real TS, GateGroup& g, LwGateFlow& out);

void LW_Q_CLV(JobControl& job, LwRecord& rec, LwWork& w, LateralResult& res, Real HIGHEST,
              MSG_FLAGS& flags);
// One barrel of a culvert group: the flow from headwater energy HE and stage HS to tailwater
// stage TS with its derivatives by the two (in unsteady runs). G is the barrel's work copy of
// the group (one barrel in use, its entrance at the headwater side); its control code is
// forced to outlet control for a repeated solution and restored.
void LW_CLV(JobControl& job, LwRecord& rec, ClvRecord& G, Real HE, Real HS, Real TS, Real& Q,
            Real& D_HW, Real& D_TW);

void LW_Q_LRC(LwRecord& rec, LwWork& w, LateralResult& res, Real REACH_Q, MSG_FLAGS& flags);

void LW_SIMPLE(JobControl& job, LwRecord& rec, LwWork& w, LateralResult& res, WeirRecord& weir);
// For the step in force of an unsteady run (seconds; 0 in a steady run).
void LW_SIMPLE_Q(const JobControl& job, LwRecord& rec, LwWork& w, LateralResult& res,
                 const WeirRecord& weir, Real step_in_force_seconds, Real& Q, Real& D_HW,
                 Real& D_TW);

// The diversion share F of the flows Q1 and Q3 at the first and third diversion nodes.
Real LW_DIVERSION(Real Q1, Real Q3, Real F);
void LW_Q_OLD_RIVER(JobControl& job, LwRecord& rec, LwWork& w, LateralResult& res,
                    MSG_FLAGS& flags);
