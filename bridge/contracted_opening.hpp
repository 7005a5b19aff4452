// The contracted-opening coefficient method: the bridge as a width contraction whose flow
// obeys a discharge equation with a coefficient C read from families of coefficient charts
// (abutment type and slope, contraction length, rounding, wingwalls, skew, piers,
// eccentricity, submergence of the deck), iterated over the approach sections and the four
// bridge sections. The chart values are data the run must be given (contracted_charts.hpp):
// without them the method is not computed and the other methods' answer stands.
#pragma once

#include "bridge/bridge_records.hpp"
#include "bridge/contracted_charts.hpp"
#include "runtime/module_store.hpp"

// The method's parameter record.
struct CoParameters {
    Real C = 1;                             // discharge coefficient of the last evaluation
    Fix1<Real, 2> approach{};               // approach section, second approach record
    Fix1<Real, 4> ws{};                     // sections 1 to 4
    Fix1<Real, 2> prev_approach{};          // the values of the previous iteration
    Fix1<Real, 4> prev_ws{};                //
    Real m = 0;                             // contraction ratio 1 - K_b / K_T
    Real b = 0;                             // width of the opening in the ratios
    Real L_left = 0, L_right = 0;           // contraction lengths
    Real Lb = 0, Lb_left = 0, Lb_right = 0; // L / b: the side being evaluated, left, right
    Real xb = 0, xb_left = 0, xb_right = 0; // abutment reductions / b
    Real rb = 0, wb = 0;                    // rounding radius and wingwall length / b
    Real e = 1;                             // eccentricity
    Real yb = 0;                            // depth above the toes / b
    Real t = 0;                             // submergence of the top of the opening
    Real ybar = 0;                          // mean depth at section 3
    Real dH = 0;                            // approach water surface less section 3's
    Real f0 = 0, f8 = 0;                    // ratios of the factors KD, KA, KB
    Real j = 0;                             // pier ratio
    Real F = 0;                             // Froude number at section 3
    Real K_L = 0, K_R = 0;                  // approach conveyance left / right of the opening
    Real mean_bed = 0;                      // of section 3
    Real top = 0;                           // top of the opening at the upstream face
    Real K_b = 0, K_T = 0;                  // approach conveyance within the opening, in total
    Real centre = 0;                        // the approach's centre of conveyance
    int deck_count = 0;                     // consecutive iterations with the faces at the deck
};

// The method's driver (called after the final choice of the other methods).
void B_D_CO(BridgeRecords& b);
// Standard steps from section 1 at WS1 to the approach sections; the computed water surfaces
// into PAIR.
void B_D_C_SS(BridgeRecords& b, Real WS1, Fix1<Real, 2>& pair);
void B_CO(BridgeRecords& b);
void B_CO_BEG(BridgeRecords& b);
void B_CO_IT(BridgeRecords& b);
// The convergence control of iteration n; returns whether the iteration stops.
bool B_CO_ITC(BridgeRecords& b, int n);
void B_CO_END(BridgeRecords& b);
// The discharge coefficient and the contraction loss of the current previous values.
void B_CO_HE(BridgeRecords& b, Real& C, Real& HE);
// HE = max(0, Q^2 (2 beta - alpha - 2 (Ax/A3)/C + (Ax/A3)^2/C^2) / (Ax^2 x 62.4)).
Real B_CO_HE2(Real Q, Real C, Real Ax, Real alpha, Real beta, Real A3);
Real B_CO_C(BridgeRecords& b);
// The geometric parameters; false when the method does not apply (no water width at section 3).
bool B_CO_C_B(BridgeRecords& b);
void B_CO_C_M(BridgeRecords& b);
Real B_CO_C_T(BridgeRecords& b);
// The coefficient of one side (1 left, 2 right) by its abutment type and slope.
Real B_CO_C_C(BridgeRecords& b, int side);
Real B_CO_T0(BridgeRecords& b);
Real B_CO_C_W(BridgeRecords& b);
// The type-1 wingwall factor at wingwall angle THETA.
Real co_wingwall_factor(Real theta, Real m, Real wb, bool& outside);
// The flow length from the approach section to the bridge.
Real B_CO_L(BridgeRecords& b);
// The contraction length of one side: A = centre - edge at the approach section, C the same at
// the second approach record.
Real B_CO_L_O(Real a, Real c);
// The mean length of the stream lines of one side: stations of the lines at the approach
// section (S) and at the second record (S2, the edge first, the centre last), the channel reach
// length L and the side's contraction length RHO.
Real B_CO_L_A(const Fix1<Real, 11>& s, const Fix1<Real, 11>& s2, Real L, Real rho);

namespace MOD_CO {
struct Store {
    ContractedOpening co{};
    CoParameters p{};
    XS_HYD_STATE exit{};
    bool exit_failed = false; // the exit section has no water at its water surface
    Real relax = Real(0.8);
    int iterations = 0;
    bool converged = false;
    Real C_left = 1, C_right = 1;
    int side = 0; // the side whose coefficient is read: 1 left, 2 right, 0 both
    Fix1<Real, 2> start_pair{};
    Fix1<XS_RESULT, 2> approach_res{};
    XS_RESULT scratch{};
    XS_COMP comp{};
    SectionSummary ss{};
    StepResult result{};
    MultiSolution multi{};
    XS_HYD_STATE known{}, cur{};
};
extern rt::LazyModuleStore<Store> store;
} // namespace MOD_CO
