// Lateral structures in the network equations: a structure along a reach adds its outflow, per
// section pair and linearised in the headwater and tailwater stages, to the continuity rows of
// the headwater reach, and the matching inflow to the receiving storage area or reach. The
// component flows (weir, piping breach, gate groups, culverts) are the structure routines the
// steady program uses; the breach is brought up to date in time first.
#pragma once

#include "runtime/real.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/structure_records.hpp"

// Adds the terms of lateral structure IB (internal-boundary number) for iteration ITERATION at
// time T (hours).
void LATSPW(int ib, int iteration, Real T);
// The structure's flows and derivatives for the present weighted state: after the call W holds
// the segment flows and their derivatives, RES the results; TOTAL the total outflow.
void WL_UN(int ib, int iteration, Real T, LwRecord& rec, LwWork& w, LateralResult& res,
           Real& total);
// Headwater and tailwater stages (or energies) along the structure, with stage offsets OH and
// OT; HIGHEST: the largest of them.
void WL_UN_GET_WSEL(Real OH, Real OT, const LwRecord& rec, LwWork& w, LateralResult& res,
                    Real& HIGHEST);
// The component flows at the stages in W: total, the energy difference across the structure
// and whether every component delivered its own derivatives (free flow).
void WL_UN2(int iteration, Real HIGHEST, LwRecord& rec, LwWork& w, LateralResult& res,
            WeirRecord& weir, Real& total, Real& dE, bool& free_flow);
