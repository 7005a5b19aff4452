// Bed geometry adjustment: the mass a section gained or lost since its last adjustment becomes
// a vertical change of its bed between the movable-bed limits and the water edges, below the
// water surface and above the erosion floor; the section's geometry and bed volume follow.
#pragma once

#include "sediment/sed_records.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/structure_records.hpp"

// The bed adjustment of the section at the cursor after its mass balance, with the line paired
// with it (for a section beside a bridge, the bridge's face on that side).
void SED_XSEC_ADJ(const SedCursor& cursor, const SedReachRecord& reach, const SedHyd& hyd,
                  SedXsRecord& xs, const SedStationRecord& station, SedTransfer& transfer,
                  const Vec1<WsProfRecord>& profile_records);
// The bed of a bridge face (the cursor's section) moved by dz between its movable-bed limits
// and the water edges at the water surface the bridge computation left there, above FLOOR.
void SED_SE_ADJ_SPECIAL(const SedCursor& face, const SedStationRecord& station, Real floor, Real dz,
                        const Vec1<WsProfRecord>& profile_records);
// Applies dz to a copy of a line between the band limits (movable-bed limits and water edges).
void SED_SE_ADJ(const SedHyd& hyd, const SedStationRecord& station, Real floor, Real dz,
                const SE_LINE& source, SE_LINE& adjusted, bool at_limit);
// The share of the change dz that the points of ADJUSTED (SOURCE after SED_SE_ADJ) carry: the
// area the adjusted line raises (or lowers) the source by, over the area the same points moved
// by the whole of dz, neither capped at the water surface nor at the floor, would; 1 when
// nothing was cut, 0 when no point of the band moves.
Real sed_placed_share(const SedHyd& hyd, const SedStationRecord& station, Real floor, Real dz,
                      const SE_LINE& source, const SE_LINE& adjusted);
void SED_SE_ADJ_SE(Real ws, const SedHyd& hyd, Real a, Real b, const SedStationRecord& station,
                   Real floor, Real dz, SE_LINE& line, bool at_limit);
// Moves the points of a vertical wall starting at point i; i ends on the wall's last point and
// the band end follows inserted or removed points.
void SED_SE_ADJ_WALL(SE_LINE& line, int& i, int& i1, Real x, Real ws, Real floor, Real dz,
                     const SedHyd& hyd, const SedStationRecord& station, bool on_left,
                     bool on_right, bool inside);
// The smallest vertical change applied to a bed whose lowest elevation is `lowest`: finer than
// the elevations can show is not applied, nor, before an entry's last increment, less than the
// run's minimum adjustment.
Real sed_adjust_resolution(Real lowest, bool last_increment, Real min_adjust);
// Copies a line into a section's sediment-elevation line, growing it when needed.
void sed_store_line(const SE_LINE& line, SeDataLine& out);
