// The flow of an inline structure at one given headwater: weir, gate and piping flow at a
// trial upstream water surface, the weir flow over a crest with the gate openings cut out, the
// flow of a storage-area connection whose two stages are known, and the simple linear
// connection between two storage areas.
#pragma once

#include "culvert/culvert_records.hpp"
#include "structures/inline_structure.hpp"

// The gate groups of an inline structure as the gate equations take them. The reader's gate
// record gives, in its coefficient fields 1 to 7, the trunnion height, the gate coefficient,
// the trunnion, opening and head exponents, the weir coefficient over the sill and the first
// weir parameter; the header's value 4 is the orifice coefficient, the options' value 5 the
// second weir parameter, option switches 1-3 and the header switch the four weir options,
// coefficient switches 2 and 3 the centre-head and weir-only flags. The sill is the bottom of
// the opening in force and the number of gates the gates open for the profile.
void inline_gate_data(const GateGroup& g, GateData& out);
// Gate flow of the structure's groups through the gate equations (flow mode from STAGE, or the
// STAGE that passes Q), their results into the result record's gate entries.
void inline_gate_flow(JobControl& job, const IwRecord& iw, InlineResult& out, Real ZU, Real ZD,
                      Real TW, bool FLOW_MODE, Real& STAGE, Real& Q, int& n_flowing,
                      bool& gate_control, MSG_FLAGS& flags);

void WI_GET_Q(JobControl& job, Real z, Real Q, IwRecord& iw, InlineIter& it, InlineResult& out,
              WeirRecord& weir, TailwaterRecord& tail, WeirResult& wres, InlineSlots& s,
              MSG_FLAGS& flags);
void IN_WEIR(JobControl& job, Real E, XS_WORK& crest, const IwRecord& iw, WeirRecord& weir,
             TailwaterRecord& tail, WeirResult& wres, Real& QW);
void WI_SPEC(JobControl& job, IwRecord& iw, InlineIter& it, InlineResult& out, WeirRecord& weir,
             TailwaterRecord& tail, WeirResult& wres, InlineSlots& s, Real& Q, MSG_FLAGS& flags);
void WI_SIMPLE(JobControl& job, const IwRecord& iw, InlineIter& it, InlineResult& out,
               WeirRecord& weir);
// Flow of a simple connection for the headwater and tailwater stages (a positive magnitude in
// the direction of FORWARD) and its derivatives with respect to the first and the second
// side's stage, for the step in force of an unsteady run (seconds; 0 in a steady run).
void WI_SIMPLE_Q(const JobControl& job, bool FORWARD, Real HW, Real TW, const IwRecord& iw,
                 const WeirRecord& weir, Real step_in_force_seconds, Real& Q, Real& D1, Real& D2);

// The exchange of a simple connection with storage area STO between the water surfaces UPPER
// and LOWER (LOWER at or above the connection's FLOOR): COEF per hour of the storage area's
// volume between the two surfaces (from its elevation-volume curve, or its area), in cubic feet
// per second, and its derivatives with respect to the two surfaces (that of LOWER is 0 where
// LOWER is the floor). A step in force above 0 (seconds) keeps the volume one step exchanges below
// the difference; a step of 0 takes the coefficient as it is.
struct StorageExchange {
    Real q = 0, d_upper = 0, d_lower = 0;
};
StorageExchange storage_exchange(const StoRecord& sto, Real coef, Real step_in_force_seconds,
                                 Real upper, Real lower, Real floor);
