// Mass balance of one section over one computation increment: the load leaving the section per
// grain class and the change of its bed layers, by the three-layer method (cover, surface and
// inactive layers, with armoring) or the active-layer method.
#pragma once

#include "sediment/sed_records.hpp"

#include <cstdint>

// The rule of the active layer's thickness, as the run's method record numbers it
// (SedRun::thickness_rule); a number outside them leaves the thickness as it is.
enum class ActiveThickness : std::int32_t {
    D90 = 1,                // the bed's d90
    D90_TIMES_FACTOR = 2,   // the thickness factor times the d90
    EQUILIBRIUM_DEPTH = 3,  // the equilibrium depth of the bed
    DEPTH_TIMES_FACTOR = 4, // the thickness factor times the channel's transport depth
    TENTH_OF_A_FOOT = 5,    // a fixed 0.1 ft
};

void SED_EXNER5(const SedReachRecord& reach, SedGradation& grad, SedHyd& hyd, SedCapacity& cap,
                SedXsRecord& xs, const SedStationRecord& station, SedTransfer& transfer);
void SED_EXNER_ACTIVE(const SedReachRecord& reach, SedGradation& grad, SedHyd& hyd,
                      SedCapacity& cap, SedXsRecord& xs, const SedStationRecord& station,
                      SedTransfer& transfer);
void SED_ACTIVE_SURFACE_DEPTH(const SedReachRecord& reach, SedHyd& hyd, const SedXsRecord& xs);
void SED_ACTIVE_SURFACE_CHECK(const SedReachRecord& reach, SedHyd& hyd, SedXsRecord& xs);
void SED_ACTIVE_SURFACE_ADJ(const SedReachRecord& reach, SedHyd& hyd, SedXsRecord& xs);
