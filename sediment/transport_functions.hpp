// The seven transport-capacity functions: for one set of section hydraulics, the capacity of
// every grain class in each capacity column, in tons per day. Each equation routine evaluates
// one published equation for one grain diameter; each wrapper walks the columns and classes,
// applies the class fraction and the Colby correction, and fills its block of the capacity
// record. All equation routines return the shear velocity they used in `ustar` (computed
// unless `given`).
#pragma once

#include "runtime/real.hpp"
#include "sediment/sed_records.hpp"

// Function numbers, in the order of a reach's flags.
namespace SED_FN {
inline constexpr int ACKERS_WHITE = 1;
inline constexpr int ENGELUND_HANSEN = 2;
inline constexpr int LAURSEN = 3;
inline constexpr int MPM = 4;
inline constexpr int TOFFALETI = 5;
inline constexpr int YANG = 6;
inline constexpr int WILCOCK = 7;
} // namespace SED_FN

using GrainTable = Fix2<R8, SED_GRAIN_CLASSES, 4>;

void SEDLIBACKERSWHITE(Real D, Real d50, Real Q, Real V, Real h, Real S, Real nu, Real s,
                       Real gamma, Real& ustar, bool given, bool hiding, bool fines, Real& load);
void SEDLIBENGELUNDHANSEN(Real D, Real V, Real h, Real W, Real S, Real s, Real gamma, Real& ustar,
                          bool given, Real& load);
void SEDLIBLAURSEN(Real D, Real d84, Real Q, Real V, Real h, Real S, Real w, Real s, Real gamma,
                   Real& ustar, bool given, Real& load);
void SEDLIBMEYERPETERMUELLER(Real D, Real d90, Real V, Real h, Real W, Real S, Real nu, Real s,
                             Real gamma, Real shields, Real& ustar, bool given, Real& load);
void SEDLIBTOFFALETI(Real D, Real d65, Real F, Real V, Real W, Real S, Real R, Real w, Real nu,
                     Real T, Real& ustar, bool given, Real& load);
void SEDLIBYANG(Real D, Real Q, Real V, Real S, Real R, Real w, Real nu, Real gamma, Real& ustar,
                bool given, Real& load);
void SEDLIBWILCOCK(Real D, Real Dsm, Real F, Real Fs, Real h, Real W, Real S, Real s, Real gamma,
                   Real ref_stress, Real& ustar, bool given, Real& load);

void SED_ACKER_WHITE(Real q, const SedReachRecord& reach, const SedStationRecord& station,
                     const SedGradation& grad, SedHyd& hyd, SedCapacity& cap,
                     const GrainTable& grain);
void SED_ENGELUND_HANSEN(Real q, const SedReachRecord& reach, const SedStationRecord& station,
                         const SedGradation& grad, SedHyd& hyd, SedCapacity& cap,
                         const GrainTable& grain);
void SED_LAURSEN(Real q, const SedReachRecord& reach, const SedStationRecord& station,
                 const SedGradation& grad, SedHyd& hyd, SedCapacity& cap, const GrainTable& grain);
void SED_MEYER_PETER_MUELLER(Real q, Real shields, const SedReachRecord& reach,
                             const SedStationRecord& station, const SedGradation& grad, SedHyd& hyd,
                             SedCapacity& cap, const GrainTable& grain);
void SED_TOFFALETI(Real q, const SedReachRecord& reach, const SedStationRecord& station,
                   const SedGradation& grad, SedHyd& hyd, SedCapacity& cap,
                   const GrainTable& grain);
void SED_YANG(Real q, const SedReachRecord& reach, const SedStationRecord& station,
              const SedGradation& grad, SedHyd& hyd, SedCapacity& cap, const GrainTable& grain);
void SED_WICLCOCK(const SedRun& run, Real q, const SedReachRecord& reach,
                  const SedStationRecord& station, const SedGradation& grad, SedHyd& hyd,
                  SedCapacity& cap, const GrainTable& grain);
// Calls the wrapper of function f (the run's critical Shields value for Meyer-Peter and
// Mueller, the run record for Wilcock).
void sed_call_function(int f, const SedRun& run, const SedReachRecord& reach,
                       const SedStationRecord& station, const SedGradation& grad, SedHyd& hyd,
                       SedCapacity& cap, const GrainTable& grain);
