// A node of several openings: the split of the node's flow among them so that every opening
// that carries flow reaches one upstream energy.
#pragma once

#include "profile/network_fields.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/xs_work.hpp"

// The multiple-opening split: solves every opening at its share of the node's flow so that
// all that carry flow reach one upstream energy, which is returned.
Real I_MULT(JobControl& job, RegimeRecords& regime, MSG_FLAGS& flags);
// Places the station limits and solves every opening at its current flow (ACTIVE openings
// carry flow).
void I_M_EG(JobControl& job, int active, RegimeRecords& regime, MSG_FLAGS& flags);
// The first flow estimate of every opening for a trial energy T; returns the active count.
int I_M_FRST(JobControl& job, Real T);
// The tailwater state of the current opening.
void I_HP_DS(JobControl& job, int k, MSG_FLAGS& flags);
