// The rating-curve families of the opening structures: bridges, culverts (and culvert
// crossings of hydraulic connections) and multiple openings. Each builds the free-flow curve
// from the characteristic flows it searches (the flow at the family's top, the start of weir
// flow over the road, for bridges the start of pressure flow at the low chord), then one
// submerged curve per tailwater, and makes the family consistent.
//
// The builders take the structure's values and its evaluator in a FamilySearch; the
// internal-boundary set-up fills them from the model's records and the steady solvers.
#pragma once

#include "fendle/family_search.hpp"

struct BridgeFamilyInputs {
    FreeFlowInputs free{};
    SubmergedInputs sub{};
    Real crest = UNSET; // minimum top of road of the upstream face
    Real chord = UNSET; // low chord of the upstream face
    Real top_vlo = 0;   // the highest ground that the top search starts from
};

struct CulvertFamilyInputs {
    FreeFlowInputs free{};
    SubmergedInputs sub{};
    Real crest = UNSET; // the road section's lowest elevation; UNSET without a road weir
    Real top_vlo = 0;
    bool DSXS = true; // the downstream end is a cross section (else a storage area)
};

struct OpeningFamilyInputs {
    FreeFlowInputs free{};
    int NP = 0;         // points per submerged curve
    int NC = 0;         // submerged curves
    Real Zb = 0;        // the lowest opening bottom
    Real Zd = 0;        // the downstream cross section's lowest elevation
    Real crest = UNSET; // the upstream internal section's lowest elevation
};

// The submerged curves of a bridge or culvert family, one per tailwater, made consistent with
// the free-flow curve.
void submerged_family(FamilySearch& s, const SubmergedInputs& in, RcFamilyRecord& f);

// Bridge family: free-flow curve.
void HBF_L_BG(FamilySearch& s, const BridgeFamilyInputs& in);
void HBF_LIM(FamilySearch& s, const BridgeFamilyInputs& in, RcFamilyRecord& f);

// Culvert family (its submerged curves as a bridge's); HCF_TW2: the highest tailwater that
// leaves the flow Q free.
void HCF_LIM(FamilySearch& s, const CulvertFamilyInputs& in, RcFamilyRecord& f);
void HCF_TW(FamilySearch& s, RcFamilyRecord& f);
Real HCF_TW2(FamilySearch& s, Real Q, Real free_ws, Real upper, Real lower, Real first);

// Multiple-opening family.
void HMOF_LIM(FamilySearch& s, const OpeningFamilyInputs& in, RcFamilyRecord& f);
void HMOS_LIM(FamilySearch& s, const OpeningFamilyInputs& in, RcFamilyRecord& f);
