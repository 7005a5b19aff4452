// The sediment step of one section and increment: its control volume, the rescaling of its
// bed-layer masses, the bed gradation, the deposition and entrainment coefficients, the bed
// shear stress, the equilibrium depth and the layer thicknesses, before the mass balance.
#pragma once

#include "sediment/sed_records.hpp"

void SED_XSEC(const SedReachRecord& reach, SedHyd& hyd, SedCapacity& cap, SedXsRecord& xs,
              const SedStationRecord& station, SedTransfer& transfer);
void SED_XS_BEG(const SedReachRecord& reach, SedGradation& grad, SedHyd& hyd, SedXsRecord& xs,
                const SedStationRecord& station, SedTransfer& transfer);
// The four control-volume areas of section `cur`; the neighbour indices may be replaced by the
// sections beyond a structure that the control volume spans.
void SED_XSEC_BED_AREA(int cur, int& us, int& ds, SedXsRecord& xs);
// The control-volume volume of section `cur` from its bed cross-sectional area (the second
// one, into the second volume, when `second` is set).
void SED_XSEC_VOLUME(int cur, int& us, int& ds, bool second);
// The active, inactive and weighted widths of the section between its movable-bed limits.
void SED_XSEC_WIDTH(const SedHyd& hyd, const SedStationRecord& station, SedXsRecord& xs);
void SED_FRACTION(const Fix1<R8, SED_GRAIN_CLASSES>& mass, R8 extra, Fix1<R8, SED_GRAIN_CLASSES>& f,
                  int first, int last);
void SED_GET_DIAM(SedGradation& grad);
void SED_BED_SHEAR_STRESS(const SedReachRecord& reach, SedHyd& hyd);
void SED_DEPTH_EQUIL(const SedReachRecord& reach, SedHyd& hyd, const SedXsRecord& xs,
                     const Fix1<R8, SED_GRAIN_CLASSES>& fractions);
void SED_DEPTH_UW_COVER(const SedReachRecord& reach, SedXsRecord& xs, Real& thickness,
                        Real& weight);
void SED_DEPTH_UW_SURFACE(const SedReachRecord& reach, const SedXsRecord& xs, Real& thickness,
                          Real& weight);
void SED_XSEC_LAYER(const SedReachRecord& reach, SedHyd& hyd, const SedXsRecord& xs,
                    Real cover_thickness);
void SED_COVER_CHECK(const SedReachRecord& reach, SedHyd& hyd, SedXsRecord& xs,
                     Real cover_thickness, Real cover_weight);
// Thickness and bulk unit weight of the inactive layer.
void sed_inactive_layer(const SedReachRecord& reach, const SedXsRecord& xs, Real& thickness,
                        Real& weight);
