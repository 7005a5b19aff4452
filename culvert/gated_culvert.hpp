// Culvert nodes with gates: whether the gates change the answer, the road weir's and the gates'
// flow at one energy for the gated search, and the breach notch cut into a node's road section.
#pragma once

#include "culvert/culvert_records.hpp"
#include "shell/model/network_records.hpp"

// Before the culvert-weir search of a node with gates: sets or clears the culvert-open,
// outlet-skip-allowed and gate-iteration flags of the work record.
void C_GATE_NO_WEIR_CHECK(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c);
// Road-weir and gate flow at energy E into the search state (QW, QG and their sum QWG).
void C_WEIR_GATE(JobControl& job, CulvertCase& c, Real E);
// The breach notch of the node's road weir cut into its road section.
void C_WI_LEV_BREACH(CulvertNode& node, RoadWeir& road);
