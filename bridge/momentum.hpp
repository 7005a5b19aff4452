// The momentum method through a bridge: the water surface of each next section from a balance
// of specific forces with the forces between the two sections (pier drag, the hydrostatic
// force on the piers and on the flow area that the faces obstruct, friction and weight).
// All forces are specific forces (force / unit weight of water, cubic feet).
#pragma once

#include "bridge/bridge_records.hpp"
#include "runtime/module_store.hpp"

// Pier drag Cd Ap Q^2 / (2 g A^2) and the piers' hydrostatic term at WSEL on a face (its work
// record with and without piers); A is the flow area passed in.
void B_M_PIER(Real WSEL, Real Q, Real A, const BridgeData& data, XS_WORK& face,
              XS_WORK& face_no_piers, XS_RESULT& scratch, Real& drag, Real& pier_term);
// The hydrostatic term of the part of the outside section's flow area that the face obstructs.
void B_M_ROAD(Real WSEL, Real Q, XS_WORK& face_no_piers, XS_WORK& outside, XS_RESULT& scratch,
              Real& road_term);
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
