// The flow of an inline structure at one given headwater: weir, gate and piping flow at a
// trial upstream water surface, the weir flow over a crest with the gate openings cut out, the
// flow of a storage-area connection whose two stages are known, and the simple linear
// connection between two storage areas.
#pragma once

#include "structures/inline_structure.hpp"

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
// side's stage. DT: the time step in seconds of an unsteady run (0 otherwise).
void WI_SIMPLE_Q(const JobControl& job, bool FORWARD, Real HW, Real TW, const IwRecord& iw,
                 const WeirRecord& weir, Real DT, Real& Q, Real& D1, Real& D2);
