// Mass balance of one section over one computation increment: the load leaving the section per
// grain class and the change of its bed layers, by the three-layer method (cover, surface and
// inactive layers, with armoring) or the active-layer method.
#pragma once

#include "sediment/sed_records.hpp"

void SED_EXNER5(const SedReachRecord& reach, SedGradation& grad, SedHyd& hyd, SedCapacity& cap,
                SedXsRecord& xs, const SedStationRecord& station, SedTransfer& transfer);
void SED_EXNER_ACTIVE(const SedReachRecord& reach, SedGradation& grad, SedHyd& hyd,
                      SedCapacity& cap, SedXsRecord& xs, const SedStationRecord& station,
                      SedTransfer& transfer);
void SED_ACTIVE_SURFACE_DEPTH(const SedReachRecord& reach, SedHyd& hyd, const SedXsRecord& xs);
void SED_ACTIVE_SURFACE_CHECK(const SedReachRecord& reach, SedHyd& hyd, SedXsRecord& xs);
void SED_ACTIVE_SURFACE_ADJ(const SedReachRecord& reach, SedHyd& hyd, SedXsRecord& xs);
