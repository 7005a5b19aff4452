// Routines of subsystems that are not part of this build yet. Each stops the run with a fatal
// message naming the missing capability; none returns as if it had worked. An entry goes when
// its subsystem lands.
#include "culvert/culvert_coefficients.hpp"
#include "output/hdf_file.hpp"
#include "profile/profile.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/mod_hdf_output.hpp"
#include "structures/gate_operation.hpp"
#include "structures/internal_boundary.hpp"
#include "structures/network_flows.hpp"

#include <string>

namespace {
[[noreturn]] void pending(const char* capability, const char* routine) {
    mwr_fatal({std::string("The ") + capability + " is not built yet: " + routine});
}
constexpr const char* CULVERTS = "culvert computation";
constexpr const char* STRUCTURES = "structure and rule computation";
constexpr const char* HDF5 = "HDF5 output";
} // namespace

void C_COEFF(ClvRecord&) {
    pending(CULVERTS, "C_COEFF");
}
void C_SC_PK(const ClvConnBlock&, ClvConnBlock&) {
    pending(CULVERTS, "C_SC_PK");
}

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

void OPEN_HDF() {
    pending(HDF5, "OPEN_HDF");
}
void HDF_OPEN(HdfHeader&) {
    pending(HDF5, "HDF_OPEN");
}
void HDF_OUTPUT2_MAX_TIME(HdfHeader&, HdfBlock&, int) {
    pending(HDF5, "HDF_OUTPUT2_MAX_TIME");
}
void HDF_WRITE(HdfHeader&, HdfBlock&, int) {
    pending(HDF5, "HDF_WRITE");
}
void HDF_SED_PACK(HdfHeader&, HdfBlock&) {
    pending(HDF5, "HDF_SED_PACK");
}
void HDF_UN_PACK(HdfHeader&, HdfBlock&) {
    pending(HDF5, "HDF_UN_PACK");
}
// The Tov export stores the HDF5 results of a run whose output-block header asks for it; a
// steady run never does.
void TOV() {
    if (!MOD_HDF_OUTPUT.header.two_block) return;
    pending(HDF5, "TOV");
}
// With the HDF5 output switch off there is no file to close.
void CLOSE_HDF() {
    if (!MOD_HDF_OUTPUT.on) return;
    pending(HDF5, "CLOSE_HDF");
}
