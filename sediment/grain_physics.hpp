// Fall velocity of a grain by the reach's method, the fall velocities of the cohesive classes,
// the kinematic viscosity of water, the bed shear stress, the grain shear velocities handed to
// the transport functions and the diameter at a percent finer. Feet, seconds, pounds, deg F.
#pragma once

#include "runtime/real.hpp"
#include "runtime/span1.hpp"
#include "sediment/sed_records.hpp"

// Fall-velocity method codes of a sediment reach.
namespace SED_FALL {
inline constexpr int OTHER = 0;
inline constexpr int TOFFALETI = 1;
inline constexpr int VAN_RIJN = 2;
inline constexpr int RUBEY = 3;
inline constexpr int REPORT_12 = 4;
} // namespace SED_FALL

void SED_FALL_VEL(const SedReachRecord& reach, int code, Real D, Real& w);
// Fall velocities of classes 1 to 5 (their mean diameters) by the "Report 12" method.
void SED_FALL_VEL_COHESIVE(const SedReachRecord& reach, int code, Fix1<Real, 5>& w);
void SEDLIBFALLVELOCITY(Real D, Real nu, Real T, Real s, bool rubey, bool switch_2, bool switch_3,
                        Real& w);
void SED_FALL_VEL_TOFF(Real D, Real T, Real s, Real tolerance, bool clay, bool switch_2, Real& w);
void SEDLIBFALLVELOCITYCOHESIVE(Real D, Real T, Real s, Real& w);
// Reynolds number of a settling grain: Re = sqrt(X / CD(Re)) by the secant method from Re0.
Real SEDLIBREYNOLDS(Real ln_shape, Real X, Real re0, Real a, Real b, Real c);
void SEDLIBVISCOSITYFROMTEMPERATURE(Real T, Real& nu);
void SEDLIBBEDSHEARSTRESS(Real V, Real h, Real S, Real nu, Real gamma, bool log_law, Real& tau);
void SEDLIBMANNINGSTRICKLERSHEAR(Real d90, Real Q, Real B, Real S, Real& ustar);
void SEDLIBTOFFALETISHEAR(Real d65, Real V, Real S, Real nu, Real& ustar);
void SED_TOFF_SHEAR_GET(const SedReachRecord& reach, const SedGradation& grad, SedHyd& hyd);
void SED_MANN_STRICK_SHEAR_GET(const SedReachRecord& reach, const SedGradation& grad, SedHyd& hyd);
// Diameter at percent P of a cumulative curve (percents finer over diameters); D keeps its
// incoming value when no interval holds P.
void SEDLIBGRAINDIAMETERFROMPERCENTFINER(Real P, int n, Span1<const Real> diameters,
                                         Span1<const Real> percents, Real& D);
