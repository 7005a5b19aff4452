// Reading back, during a profile, results that an earlier pass or node of the same profile
// wrote: a section's encroachment stations, a step's friction slope, a culvert's stored
// answer; and adding a warning to a section's record 0 that is already written.
#pragma once

#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/structure_records.hpp"

// Left and right encroachment stations of the node's record 8; both UNSET when the record
// cannot be read.
void O_ENCR(const JobControl& job, const NodeRecord& node, Real& left, Real& right);
// Friction slope of the node's step (record 3, value 4).
void O_ICE(const JobControl& job, const NodeRecord& node, Real& result);
// Sets warning `warning` in the flags of the node's record 0.
void O_SPLIT_XS(const JobControl& job, const NodeRecord& node, int warning);
// Restores a culvert node's stored answer (its records 0-3) into the culvert result and weir
// result records and the node's flag set.
void O_CUV(const JobControl& job, int spare, const NodeRecord& node, CulvertResult& clv,
           WeirResult& weir, MSG_FLAGS& flags);
// Restores culvert group 1's stored answer (records 4-8): the group result, the barrel profile
// as a group computation record, and the group's flags.
void O_CLV(const JobControl& job, const NodeRecord& node, const ClvRecord& barrel,
           CulvertGroupComp& profile, CulvertGroupResult& group, MSG_FLAGS& group_flags);
