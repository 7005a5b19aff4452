// The rating-curve family of a hydraulic connection solved as an inline structure: water
// passes over a weir whose crest is the node's cross-section profile. The family comes from
// the weir equation alone; its elevations are energy elevations, spaced densely near the crest
// and sparsely near the top.
#pragma once

#include "runtime/real.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/structure_records.hpp"
#include "shell/model/xs_work.hpp"

// The curve counts and the top of an inline-structure family.
struct WeirFamilyCounts {
    int NF = 0; // free-flow points
    int NC = 0; // submerged curves
    int NP = 0; // points per submerged curve
    Real T = 0; // the top, UNSET for the section's highest elevation
};

// The family of the weir WEIR_REC over the crest section XS.
void HI_WEIR(JobControl& job, XS_WORK& xs, WeirRecord& weir_rec, const WeirFamilyCounts& counts,
             RcFamilyRecord& f);
// The elevation k of m geometric steps from the crest c to the top c + H.
Real HIW_Z(Real c, Real H, int k, int m);
// Flow over the weir for the upstream energy E and the tailwater TW.
Real HIW_Q_FR_EG(JobControl& job, Real E, Real TW, XS_WORK& xs, WeirRecord& weir_rec);
