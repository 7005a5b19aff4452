// Initial conditions of an unsteady run: the location labels of the sections, the storage areas
// tied to a section, and the completion of the state before the first step (ICOND; declared
// with the time loop's other services in pending.hpp).
#pragma once

#include "runtime/real.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/xs_work.hpp"

// The 42-character location labels (river, reach, station) of the sections of unsteady reach
// `reach`, from the records of the nodes they stand for.
void INTIAL(int reach);
// Storage areas joined directly to a section (internal boundaries of types 13 and 16) take the
// section's stage.
void INTIAL_INLINE_ZSA();

namespace UNSTEADY_DATA {
// The headwater of a structure solved by a rating-curve family, for the backwater of the
// initial conditions: the free-flow headwater when the flow or the tailwater lies outside the
// submerged curves, else the larger of the submerged and the free-flow headwater. Records
// headwater, tailwater, signed flow and the headwater's rate of change with flow in the
// structure's current result record.
void ICOND_RTC(const JobControl& job, int node, const NodeRecord& structure,
               const XS_HYD_STATE& tailwater, Real& headwater);
} // namespace UNSTEADY_DATA
