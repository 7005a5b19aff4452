// Initial conditions of an unsteady run: the backwater solution of the reading phase moved into
// the state of the network and listed, the location labels of the sections, the storage areas
// tied to a section, the headwater of rating-curve structures in the backwater, and the
// comparison of the backwater with the state after the first step.
#pragma once

#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/xs_work.hpp"

// State kept for the whole process: the note that introduces the discrepancies between the
// backwater and the first step is written once.
namespace US_ICOND {
struct Module {
    bool note_pending = true;
};
extern rt::ModuleStore<Module> data;
} // namespace US_ICOND

// Completes the initial state before the first step: the backwater initial conditions (not
// after a hotstart, whose file brought the state), the lowest stages of the sections and the
// storage areas tied to a section.
void ICOND();
// After the first step of a run that started from the backwater: the sections whose flow or
// stage moved further from the backwater than their tolerances, listed reach by reach.
void CHECK_BCKWTR();
// The backwater initial conditions: the flow table, the storage areas' initial stages, the
// backwater solution moved into the state of every cross section and listed reach by reach, and
// the copy of that state as the previous step's.
void ICOND_KIRO();
// The flows of the backwater listed from each reach's first node and wherever they change.
void NETWORK_UN_OUT();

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
