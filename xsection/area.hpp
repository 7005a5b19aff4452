// Flow area, first moment of area about the water surface, wetted perimeter and top width of
// the wetted property slices, total (everything under water) and effective (without
// ineffective flow areas), then by subsection.
#pragma once

#include "runtime/real.hpp"
#include "shell/model/xs_work.hpp"

// Integrates the ground line PS under the water surface WS over every property slice of RES:
// A_EFF, A_TOT, WP_EFF, WP_TOT, M_EFF, M_TOT, ELEV_INEFF and the ineffective marks. Vertical
// walls are counted on their wet side; water against the section end (RES.LEFT_WALL,
// RIGHT_WALL) or against a range of blocked-range list LIST2 adds the wall up to the water
// surface; overtopped levees add their faces; an ice cover adds its underside. Under ice of
// unequal thickness each slice takes the water surface of its subsection (COMP.WS_ICE).
void AREAWP(Real& WS, const XS_COMP& comp, const SE_LINE& ps, const LeveeRecord& levee,
            const IneffRecord& ineff, const IceRecord& ice, XS_RESULT& res, const CLIP_LIST& LIST2,
            Real LEFT_BANK, Real RIGHT_BANK);
// Subsection sums of total area and top widths and the moments from the property slices, and
// the conveyance-slice areas and perimeters (their A and WP) from the effective slices.
void PUTAWPTW(XS_RESULT& res, Real LEFT_BANK, Real RIGHT_BANK);
// Subsection areas and wetted perimeters from the conveyance slices.
void SUMAWP(const XS_RESULT& res, Fix1<Real, 4>& A, Fix1<Real, 4>& WP, Real LEFT_BANK,
            Real RIGHT_BANK);

// Subsection (2 left overbank, 3 channel, 4 right overbank) of a station.
inline int subsection_of(Real x, Real left_bank, Real right_bank) {
    return x <= left_bank ? 2 : (x <= right_bank ? 3 : 4);
}
