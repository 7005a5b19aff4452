#include "unsteady/run/initial_conditions.hpp"

#include "shell/model/accessors.hpp"
#include "unsteady/run/ibc_records.hpp"
#include "unsteady/run/pavo_run.hpp"
#include "unsteady/run/pending.hpp"
#include "unsteady/run/un_settings.hpp"
#include "unsteady/run/unsteady_modules.hpp"
#include "unsteady/solver/iteration.hpp"
#include "unsteady/solver/skyline.hpp"

#include <cstdlib>
#include <string>

namespace {
constexpr int IB_DIRECT_STORAGE = 13; // a storage area joined directly to a section
constexpr int IB_STORAGE_LINK = 16;
} // namespace

void INTIAL(int reach) {
    const MOD_CBND::Store& b = MOD_CBND::store();
    MOD_CCOMP::Store& c = MOD_CCOMP::store();
    const MOD_KIRO::Store& maps = MOD_KIRO::store();
    for (int k = b.ICSD(reach); k >= b.ICSU(reach); --k) {
        NodeRecord node;
        MD_NODE(maps.XS_NODE(k), node);
        c.label(k) = node.river.str() + " " + node.reach_name.str() + " " + node.station.str();
        c.station_label(k) = node.station;
    }
}

void INTIAL_INLINE_ZSA() {
    const PAVO_IBC::Store& ibc = PAVO_IBC::store();
    MOD_STORAGE::Store& st = MOD_STORAGE::store();
    const MOD_CCOMP::Store& c = MOD_CCOMP::store();
    for (int i = 1; i <= ibc.NIB; ++i) {
        const IbcRec& r = ibc.IBC_REC(i);
        if (r.IBTYPE != IB_DIRECT_STORAGE && r.IBTYPE != IB_STORAGE_LINK) continue;
        // A record naming no storage area changes none.
        const int s = std::abs(r.RECEIVER);
        if (s == 0 || s > st.NSA) continue;
        // Both stages: the solver recomputes the working stage from the 8-byte one, so setting
        // only the working stage would be undone at the first update.
        st.SA_Z_N8(s) = c.Z_N8(r.UP_POINT2);
        st.SA_Z_N(s) = static_cast<R4>(c.Z_N8(r.UP_POINT2));
    }
}

void ICOND() {
    message_line("");
    if (!bool(MOD_UN_SETTINGS::store().ic_switch))
        STOP_ON_ERROR("Not built yet: the unsteady input and model data (initial conditions from "
                      "the steady backwater solution)");
    INVERT_AT_NODES();
    INTIAL_INLINE_ZSA();
}
