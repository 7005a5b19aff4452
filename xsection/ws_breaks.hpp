// Break elevations of a section: the water surfaces at which the active geometry changes (a
// levee top, the elevation at which an ineffective area stops being ineffective), the energy
// on both sides of each, the switching of levees and ineffective areas of a working copy for a
// water surface, and the sort of value lists.
#pragma once

#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "runtime/span1.hpp"
#include "shell/model/xs_work.hpp"

inline constexpr int WS_BREAK_MAX = 12; // two levees and ten ineffective areas
// Elevation an ineffective area carries while it is kept in force whatever the water surface.
inline constexpr Real INEFF_IN_FORCE = Real(1e32);

// Water-surface break list: ascending break elevations without duplicates, and per break the
// energy with the levee or area still in force (at the break) and with it released (just
// above the break).
struct WsBreakList {
    Fix1<Real, WS_BREAK_MAX> ELEV{};
    Fix1<Real, WS_BREAK_MAX> EG_HELD{};
    Fix1<Real, WS_BREAK_MAX> EG_RELEASED{};
    I4 N = 0;
};

// The break elevations strictly between LOWER and UPPER; without LIMITS between WET_LOW_A(1)
// and no upper limit. Only ELEV and N are written.
void WSBREAKS(const XS_WORK& xs, Real UPPER, Real LOWER, bool LIMITS, WsBreakList& list);
// WSBREAKS, then the two energies of every break at flow Q.
void WSEGBR(Real Q, const XS_WORK& xs, Real UPPER, Real LOWER, bool LIMITS, WsBreakList& list);
// Writes into COPY the levee defined switches and the elevations of the non-permanent
// ineffective areas of XS as they stand at water surface WS: kept in force (levee defined,
// area at INEFF_IN_FORCE) or released (levee off, area at LOWEST(1)). On a break the state
// without ABOVE keeps the levee or area, the state with ABOVE releases it.
void BRONOFF(Real WS, bool ABOVE, const XS_WORK& xs, XS_WORK& COPY);
// The distinct values of VALUES(1..COUNT) between -1e32 and 1e32 (both exclusive), ascending.
void SORT(Span1<const Real> VALUES, I4 COUNT, Span1<Real> SORTED, I4& SORTED_COUNT);

namespace MOD_WSEGBR {
struct Store {
    XS_WORK copy{};
    XS_COMP comp{};
    XS_RESULT res{};
};
extern rt::LazyModuleStore<Store> store;
} // namespace MOD_WSEGBR
