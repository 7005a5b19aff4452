// The output of a computed culvert node, culvert opening of a multiple-opening node or culvert
// crossing: the differences across the culvert, the water surfaces and energies just inside its
// two faces, whether each group's inlet and outlet are submerged, and the records of the node
// (and, for an opening of a multiple-opening node, of its two bounding sections clipped to the
// opening) handed to the results file.
#pragma once

#include "culvert/culvert_records.hpp"
#include "profile/network_fields.hpp"
#include "shell/model/network_records.hpp"

// The opening of a multiple-opening node being written (one opening: N = 1).
struct CulvertOpening {
    int N = 1;             // openings of the node
    int K = 1;             // the opening being written
    I4 ID = 0;             // its identifier
    Fix1<Real, 2> STA_1{}; // its left and right station limits at section 1
    Fix1<Real, 2> STA_4{}; // and at section 4
    Real DS_WS = 0;        // its downstream water surface
};

// Output of a culvert node or opening. ANSWER: the node (opening) has an answer to show in this
// profile. Sections 1 and 4 are the case's bounding sections (their output records hold the
// sections' properties at the node's answer), XS2 and XS3 the sections at the two faces; REF is
// the reference state of the upstream water-surface search of an opening.
void C_OUTPUT(bool ANSWER, JobControl& job, NodeRecord& node, NodeRecord& node1, NodeRecord& node4,
              OutputBlock& loc, const CulvertOpening& opening, IbResult& ib, CulvertCase& c,
              XS_WORK& xs2, XS_WORK& xs3, const XS_HYD_STATE& ref, RegimeRecords& regime);
// Output of a culvert crossing: UP and DOWN are the properties of the connection's upstream and
// downstream ends; the road section is the case's.
void SC_C_OP(JobControl& job, NodeRecord& node, OutputBlock& loc, CulvertCase& c,
             const XS_HYD_STATE& up, const XS_HYD_STATE& down, RegimeRecords& regime);
