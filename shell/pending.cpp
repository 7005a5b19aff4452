// Routines of subsystems that are not part of this build yet. Each stops the run with a fatal
// message naming the missing capability; none returns as if it had worked. An entry goes when
// its subsystem lands.
#include "profile/profile.hpp"
#include "sediment/sediment.hpp"
#include "shell/mod_writ.hpp"
#include "structures/gate_operation.hpp"
#include "structures/internal_boundary.hpp"
#include "structures/network_flows.hpp"

#include <string>

namespace {
[[noreturn]] void pending(const char* capability, const char* routine) {
    mwr_fatal({std::string("The ") + capability + " is not built yet: " + routine});
}
constexpr const char* STRUCTURES = "structure and rule computation";
constexpr const char* SEDIMENT = "sediment computation";
} // namespace

void UN_GATE_OPEN(int, IwRecord&, int, Real&) {
    pending(STRUCTURES, "UN_GATE_OPEN");
}
void UN_GATE_OPEN(int, LwRecord&, int, Real&) {
    pending(STRUCTURES, "UN_GATE_OPEN");
}
void R_TABLE_GET(JobControl&, Real, Span1<Real>, int) {
    pending(STRUCTURES, "R_TABLE_GET");
}
// Structure nodes (bridges, culverts, multiple openings, inline and lateral structures,
// connections and pump stations) stop the run here until their computations are built.
void INTBOUND(int, JobControl&, NodeRecord& node, Vec1<ReachRecord>&, PassState&, XS_WORK&,
              XS_RESULT&, RegimeRecords&, MSG_FLAGS&) {
    mwr_fatal({std::string("The ") + STRUCTURES + " is not built yet: INTBOUND",
               "Structure node at river station " + node.station.str() + " in reach " +
                   node.reach_name.str() + " (node type " + std::to_string(node.type) + ")"});
}
void MLAT_BEG(int, NodeRecord&, int) {
    pending(STRUCTURES, "MLAT_BEG");
}
void MLW_Q_T(JobControl&, bool, RegimeRecords&, MSG_FLAGS&, bool&) {
    pending(STRUCTURES, "MLW_Q_T");
}
void LW_EXCHANGE(int, LateralExchange&) {
    pending(STRUCTURES, "LW_EXCHANGE");
}
void PUMP_EXCHANGE(int, PumpExchange&) {
    pending(STRUCTURES, "PUMP_EXCHANGE");
}
bool IW_NAV_DAM(const IwRecord&) {
    pending(STRUCTURES, "IW_NAV_DAM");
}
void NAV_DAM_CON(JobControl&, IwRecord&, IwWork&, bool, bool&) {
    pending(STRUCTURES, "NAV_DAM_CON");
}
void PUMP(JobControl&, Vec1<PumpWork>&, bool, bool&) {
    pending(STRUCTURES, "PUMP");
}

SedResultsFile SED_RESULTS;
void SED_TRANSPORT(JobControl&, SizeRecord&, Vec1<ReachRecord>&, Vec1<JunctionRecord>&, XS_WORK&,
                   XS_RESULT&, Vec1<WsProfRecord>&, MSG_FLAGS&) {
    pending(SEDIMENT, "SED_TRANSPORT");
}
void SED_POTENTIAL(JobControl&, XS_WORK&, XS_RESULT&, MSG_FLAGS&) {
    pending(SEDIMENT, "SED_POTENTIAL");
}
void JOBINIT_SED_QW(ModSed&) {
    pending(SEDIMENT, "JOBINIT_SED_QW");
}
void SED_DATA_INIT(JobControl&, ModSed&, XS_WORK&, XS_RESULT&) {
    pending(SEDIMENT, "SED_DATA_INIT");
}
