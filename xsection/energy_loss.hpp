// The energy equation between two cross sections: friction loss from a representative friction
// slope and a discharge-weighted length, contraction or expansion loss, node loss, the water
// surface that balances the energy, and the small routines the standard step and the
// critical-depth search share.
#pragma once

#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/xs_work.hpp"

// Node loss types of the loss-coefficient record.
inline constexpr I4 NODE_LOSS_FIXED = 1;    // a fixed loss in elevation units
inline constexpr I4 NODE_LOSS_VELOCITY = 5; // the value times the mean velocity of section 2
// Friction-slope methods.
inline constexpr I4 FRICTION_AUTOMATIC = 0;
inline constexpr I4 FRICTION_AVERAGE_CONVEYANCE = 1;
inline constexpr I4 FRICTION_AVERAGE_SLOPE = 2;
inline constexpr I4 FRICTION_GEOMETRIC = 3;
inline constexpr I4 FRICTION_HARMONIC = 4;
inline constexpr I4 FRICTION_BY_SUBSECTION = 5;

// Loss-coefficient record (the caller's, read only).
struct LossCoefRecord {
    Real CONTRACTION = 0;
    Real EXPANSION = 0;
    Real NODE_LOSS = 0;
    I4 NODE_LOSS_TYPE = 0;
    I4 FRICTION_METHOD = 0;
};

// The energy-loss record is the section summary of the results: discharge-weighted length,
// the three reach lengths (read), friction slope, friction loss, contraction, expansion and
// contraction-or-expansion loss, total loss, method used and the contraction switch.
using EnergyLossRecord = SectionSummary;

// Losses between the known section S1 and the section S2 being computed, and the water surface
// of S2 that balances the energy (into S2.WSEL). UPSTREAM: the computation proceeds upstream
// (S1 downstream of S2). Returns the contraction switch.
bool ENERGY(bool UPSTREAM, const LossCoefRecord& coef, const XS_HYD_STATE& S1,
            EnergyLossRecord& loss, XS_HYD_STATE& S2);
// The loss terms with coefficient C; returns the contraction switch.
bool HEADLS(bool UPSTREAM, Real C, const LossCoefRecord& coef, const XS_HYD_STATE& S1,
            const XS_HYD_STATE& S2, EnergyLossRecord& loss);
// Discharge-weighted reach length from the subsection flows of both sections.
void LENGWQ(const Fix1<Real, 4>& Q1, const Fix1<Real, 4>& Q2, EnergyLossRecord& loss);
// Representative friction slope by METHOD (0 automatic, 1-4); USED: the method applied.
void FSLOPE(bool UPSTREAM, I4 METHOD, Real Q1, Real Q2, Real K1, Real K2, Real& SF, I4& USED);
// Friction loss and slope by subsection (method 5).
void FSLOPE_WIX6(const LossCoefRecord& coef, const XS_HYD_STATE& S1, const XS_HYD_STATE& S2,
                 EnergyLossRecord& loss);
// Inverse slope (WSB - WSA)/(EG(WSB) - EG(WSA)) of the energy curve; RES is left at WSA.
void ESLOPE(Real WSA, Real WSB, Real Q, XS_WORK& xs, XS_RESULT& res, Real& RESULT);
// Raises STEP to the minimum elevation step for flow Q.
void EL_DIF_Q(Real Q, Real& STEP);
// One energy-balance trial at water surface WS: COPY takes the levee and ineffective state of
// XS for WS (BREAK_SIDE as the above switch), is evaluated into RES and S2, and the trial is
// compared with the water surface that the energy balance gives.
void CA_LT_KN(Real WS, bool BREAK_SIDE, const JobControl& job, Real Q, const LossCoefRecord& coef,
              const XS_WORK& xs, XS_WORK& COPY, const XS_HYD_STATE& S1, EnergyLossRecord& loss,
              XS_RESULT& res, XS_HYD_STATE& S2, bool& BELOW, bool& EQUAL, bool& ABOVE);

namespace MOD_ENERGY {
struct Store {
    XS_COMP comp{};
};
extern rt::ModuleStore<Store> store;
} // namespace MOD_ENERGY
