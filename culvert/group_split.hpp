// The split of a culvert flow among the groups of a node: every flowing group carries its share
// with the same upstream energy. A start from flow estimates (or, with small groups, a split
// driven by the large group), a first phase that moves each flow towards the flow-weighted mean
// energy, a second phase on the groups' (flow, energy) tables, and the best split seen when the
// node's iteration limit is reached.
#pragma once

#include "culvert/culvert_records.hpp"
#include "culvert/equal_energy.hpp"
#include "shell/model/network_records.hpp"

// Splits the culvert flow Q among the groups of case C; E receives the common upstream energy.
void C_MULT(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c, Real& E);
// Flow per barrel of group G at energy E (its inlet submerged or not) and its flow area.
void C_M_Q(Real E, bool SUBMERGED, const ClvRecord& G, const CulvertGroupComp& comp, Real& FLOW,
           Real& AREA);

// The working arrays of one split, one entry per group.
struct SplitState {
    Fix1<Real, CLV_GROUPS> Q{};  // trial flows; unset: the group is closed for this call
    Fix1<Real, CLV_GROUPS> E{};  // energies of the trial flows; unset: no flow
    Fix1<Real, CLV_GROUPS> Z0{}; // zero-flow energies
    Fix1<Real, CLV_GROUPS> Q_PREV{};
    Fix1<Real, CLV_GROUPS> Q_BEST{};
    Fix1<Real, CLV_GROUPS> E_BEST{};
    Fix1<Real, CLV_GROUPS> Q_UPPER{};
    Fix1<Real, CLV_GROUPS> Q_LOWER{};
    Fix1<Real, CLV_GROUPS> HEAD{};
    Fix1<Real, CLV_GROUPS> HEAD_AT{};
    Fix1<bool, CLV_GROUPS> FLOWING{};
    Fix1<bool, CLV_GROUPS> SUBMERGED{};
    Fix1<bool, CLV_GROUPS> FLOWING_AT{};
    Fix1<bool, CLV_GROUPS> SUBMERGED_AT{};
    Fix1<bool, CLV_GROUPS> EXCLUDED{};
    Fix1<EqTable, CLV_GROUPS> TABLE{};
    Real E_ASSUMED = 0; // assumed common energy
    Real SPREAD = 0, FW_MEAN = 0, MEAN = 0, E_MAX = 0, E_MIN = 0;
    int G_MAX = 0, G_MIN = 0, G_LARGEST = 0;
    Real LOWEST_Z0_DRY = 0; // lowest zero-flow energy of the groups without flow
    int N_FLOWING = 0, N_FLOWING_AT = 0;
    Real BEST_SPREAD = 0;
    bool ACCEPTABLE = false;
    int ITER = 0;
};

// Energies of all groups for the flows of S.
void C_M_EG(JobControl& job, const NodeRecord& node, CulvertCase& c, SplitState& s);
// The start splits; SETTLED with LARGE when the small-group start settled the split.
void C_M_STRT(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c, SplitState& s,
              bool& SETTLED, int& LARGE);
void C_M_STRT_BEG(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c, SplitState& s,
                  bool& SETTLED, int& LARGE);
void C_M_SINGLE(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c, SplitState& s,
                int SMALL, int LARGE, Real TARGET_EG, bool& SETTLED);
// A start split for the energy E.
void C_M_FRST(Real Q, Real E, CulvertCase& c, SplitState& s);
// The state at the current energies; true when converged.
bool C_M_1(const CulvertCase& c, SplitState& s);
// The state at the assumed energy.
void C_M_2(const CulvertCase& c, SplitState& s);
// New flows for the assumed energy.
void C_M_3(Real Q, CulvertCase& c, SplitState& s);
