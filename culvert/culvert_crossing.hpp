// A culvert crossing of a hydraulic connection: both end energies are known and the flow
// through the connection is sought. The culvert flow whose upstream energy matches the higher
// end's energy, plus the road-weir flow at that energy, relaxed against the flow the network
// used in its last pass.
#pragma once

#include "culvert/culvert_records.hpp"
#include "profile/network_fields.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/profile_data.hpp"

// Bracket of the culvert flow of one crossing computation.
struct CrossingBracket {
    Real T = 0;              // target energy
    Real Q_HI = 0, E_HI = 0; // smallest trial flow whose energy reached T
    Real Q_LO = 0, E_LO = 0; // largest trial flow whose energy stayed below T
    Real Q = 0, E = 0;       // last trial and its energy
    bool below = false;
    bool finished = false;
    bool no_upper = false; // no trial reached T
};

// The crossing of case C (the work record holds both ends, the higher one upstream). `special` is
// the node's special-node record and SPEC_FLAG the network's special-node flag.
void SC(JobControl& job, NodeRecord& node, CulvertCase& c, RegimeRecords& regime,
        SpecialNodeRecord& special, L4& SPEC_FLAG);
void SC_1(JobControl& job, NodeRecord& node, CulvertCase& c, RegimeRecords& regime,
          CrossingBracket& b);
void SC_2(JobControl& job, NodeRecord& node, CulvertCase& c, RegimeRecords& regime,
          CrossingBracket& b, Real& QC);
void SC_3(JobControl& job, NodeRecord& node, CulvertCase& c, RegimeRecords& regime, Real T, Real QC,
          SpecialNodeRecord& special);
void SC_4(SpecialNodeRecord& special, const CulvertNode& node, L4& SPEC_FLAG);
// Bracket update: TARGET, computed VALUE at TRIAL; the upper and lower trials with their values.
void SC_MX_MN(Real TARGET, Real VALUE, Real TRIAL, Real& UPPER, Real& LOWER, Real& V_UPPER,
              Real& V_LOWER, bool& BELOW);
