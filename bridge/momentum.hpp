// The momentum method through a bridge: the water surface of each next section from a balance
// of specific forces with the forces between the two sections (pier drag, the hydrostatic
// force on the piers and on the flow area that the faces obstruct, friction and weight).
// All forces are specific forces (force / unit weight of water, cubic feet).
#pragma once

#include "bridge/bridge_records.hpp"
#include "runtime/module_store.hpp"

// Method 6 in a subcritical pass.
void B_D_M(BridgeRecords& b);
// One walk from section FROM (at START_WS) to section TO into WS.
void B_MOMENT(BridgeRecords& b, int from, int to, Real start_ws, SectionValues& ws,
              Fix1<CritResult, 4>& crit);

namespace MOD_MOMENTUM {
// The known section of a step and the bracket of the search.
struct Store {
    Real sf_required = 0;
    Real known_area = 0, known_k = 0, known_bed = 0;
    Real wsmax = 0, wsmin = 0, rmax = 0, rmin = 0;
    Real last_sf = 0, last_weight = 0;
    XS_RESULT scratch{};
    XS_RESULT trial{};
};
extern rt::LazyModuleStore<Store> store;
} // namespace MOD_MOMENTUM
