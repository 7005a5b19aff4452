// The hydraulic-property driver: for one section and one water surface with a flow, the flow
// area, wetted perimeter, top width, conveyance, velocity, velocity-distribution coefficients,
// energy and Froude number, in total and by subsection.
//
// HYDPAR leaves XS_WORK as it found it (the ground lines, n values, blocked ranges and table
// switch are put back), except that COMP.MODE of 2 or more on a one-line section becomes 0 and
// COMP.GOVERNING_SET carries the governing point set to the next call. The routines keep their
// work copies in module storage (MOD_HYD): one computation at a time.
#pragma once

#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "shell/constants.hpp"
#include "shell/model/xs_work.hpp"

// Twice the gravitational acceleration.
inline constexpr Real TWO_G = 2 * GRAVITY;

void HYDPAR(Real WSEL, Real Q, XS_WORK& xs, XS_COMP& comp, XS_RESULT& res);
// One property computation at WSEL with the geometry cut at WS_CALC (the water surface under
// the ice; WSEL without ice).
void HYD(Real WSEL, Real WS_CALC, Real Q, XS_WORK& xs, XS_COMP& comp, XS_RESULT& res);
// Flow split by conveyance and the momentum function; subsections without flow get UNSET.
void XSTLMR(Real BETA, Fix1<Real, 4>& Q, Fix1<Real, 4>& A, Fix1<Real, 4>& WP, Fix1<Real, 4>& K,
            Fix1<Real, 4>& V, Fix1<Real, 3>& SPEC_FORCE, Real MOMENT_EFF, Real MOMENT_TOTAL);
// Energy grade elevation EG = WSEL + ALPHA V^2 / 2g.
void EGEL(Real WSEL, Real ALPHA, Real V, Real& EG);
// Froude number sqrt(Q^2 T / (A^3 g)); 0 without area.
void FROUDE_E(Real Q, Real T, Real A, Real& F);
void HYD_FROUDE(Real WSEL, Real WS_CALC, Real Q, const XS_WORK& xs, const XS_COMP& comp,
                XS_RESULT& res);
// Section data into the result, and the governing point set into COMP.
void HYD_PACK(Real WSEL, const XS_WORK& xs, XS_COMP& comp, XS_RESULT& res);
// The log of one section computation on UNIT: the slice tables from level 7, the subsection
// summary and the trial-table heading from level 6.
void HYD_LOG(int LEVEL, int UNIT, const XS_RESULT& res, const Fix1<Real, 4>& A,
             const Fix1<Real, 4>& WP, const Fix1<Real, 4>& K);

namespace MOD_HYD {
// Work copies of the driver.
struct Store {
    SE_LINE set0{}, set3{}; // ground lines saved by HYDPAR (their points in use and a
    I4 set0_copied = 0;     // margin beyond: the counts of points copied)
    I4 set3_copied = 0;
    CLIP_LIST clip1{}, clip2{}; // blocked-range lists saved by HYDPAR (merged when queried)
    XS_HYD_STATE stage{};       // staging state of HYD
    XS_WORK debris_copy{};      // the record as it came, while debris is built in
    XS_RESULT ice_scratch{};    // the computation at the top of the ice
};
extern rt::LazyModuleStore<Store> store;
} // namespace MOD_HYD
