// Routines of the profile computation that are not built yet: split flow, the settling of
// lateral-structure, pump and connection flows, groundwater interflow and floodplain
// encroachment. Each stops the run with a fatal message naming the missing capability; none
// returns as if it had worked. An entry goes when its routine lands.
#include "profile/split_flow.hpp"
#include "shell/mod_writ.hpp"

#include <string>

namespace {
[[noreturn]] void pending(const char* capability, const char* routine) {
    mwr_fatal({std::string("The ") + capability + " is not built yet: " + routine});
}
} // namespace

namespace {
constexpr const char* SPLIT_FLOW = "split-flow optimisation";
constexpr const char* SETTLING = "settling of structure flows between passes";
constexpr const char* GROUNDWATER = "groundwater interflow computation";
} // namespace

void SPLIT_Q(JobControl&, XS_WORK&, XS_RESULT&, Vec1<ReachRecord>&, Vec1<JunctionRecord>&,
             RegimeRecords&, bool, bool, bool&, int, MSG_FLAGS&) {
    pending(SPLIT_FLOW, "SPLIT_Q");
}
void REACH_Q(JobControl&, NodeRecord&, Vec1<ReachRecord>&, bool, bool, bool&, int, MSG_FLAGS&) {
    pending(SPLIT_FLOW, "REACH_Q");
}
void NET_V_Q(JobControl&, NodeRecord&, XS_WORK&, XS_RESULT&, Vec1<ReachRecord>&,
             Vec1<JunctionRecord>&, PassState&, RegimeRecords&, MSG_FLAGS&) {
    pending(SETTLING, "NET_V_Q");
}
void SP_CONN(JobControl&, NodeRecord&, MSG_FLAGS&) {
    pending(SETTLING, "SP_CONN");
}
void M_PUMP(JobControl&, bool, RegimeRecords&, MSG_FLAGS&, bool&) {
    pending(SETTLING, "M_PUMP");
}
void M_NAV_DAM(JobControl&, bool, RegimeRecords&, MSG_FLAGS&, bool&) {
    pending(SETTLING, "M_NAV_DAM");
}
void M_GW(JobControl&, bool, MSG_FLAGS&, bool&) {
    pending(GROUNDWATER, "M_GW");
}
void GW_SUM_A() {
    pending(GROUNDWATER, "GW_SUM_A");
}
void BCKWTR_GW(int, const SectionSummary&, const XS_HYD_STATE&, const XS_HYD_STATE&) {
    pending(GROUNDWATER, "BCKWTR_GW");
}
