// Alternatives to the one-line property computation: a section with two or three ground lines
// computed line by line and combined (the second line taken away, the third added), and a
// rectangular pilot channel cut into the channel.
#pragma once

#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "shell/model/xs_work.hpp"
#include "xsection/property_tables.hpp"

// The properties of the first M (2 or 3) point sets combined (set 2 taken away, set 3 added).
void HYD_X(Real WSEL, Real WS_CALC, Real Q, XS_WORK& xs, XS_COMP& comp, int M, XS_RESULT& res);
// Combined totals of the active lines with signs +1, -1, +1: total areas (set values only), top
// widths and moments; a total area not above 0 becomes UNSET.
void SUMAITW(const bool ACTIVE[3], const XS_RESULT& L1, const XS_RESULT& L2, const XS_RESULT& L3,
             XS_RESULT& TOTALS);
// The combination of the lines' slices and totals into JOINED (whose slice tables hold the
// joined lists) and its state ST: areas and perimeters accumulated, conveyance of the joined
// slices, subsection sums, combined totals and velocity coefficients. The composite n stays
// that of the first line.
void HP_TOTAL(XS_WORK& xs, const XS_COMP& comp, const XS_RESULT& L1, const XS_RESULT& L2,
              const XS_RESULT& L3, const bool ACTIVE[3], XS_RESULT& JOINED, XS_HYD_STATE& ST);
// Adds the pilot channel to STAGE and RES (or, when the natural section carries nothing,
// makes it the whole answer).
void HYD_PILOT(Real WS_CALC, Real Q, XS_WORK& xs, XS_RESULT& res, XS_HYD_STATE& STAGE);

namespace MOD_XLINES {
// Work records of the several-line computation.
struct Store {
    XS_RESULT line[3]{}; // one result per point set
    bool active[3]{};
    bool err[3]{};
    XS_RESULT joined{};   // the joined slice tables, totals and state
    XS_HYD_STATE stage{}; // staging state of one line
    XS_WORK pilot_copy{}; // the record as it came, while the pilot channel is computed
};
extern rt::LazyModuleStore<Store> store;
} // namespace MOD_XLINES
