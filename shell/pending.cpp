// Routines of subsystems that are not part of this build yet. Each stops the run with a fatal
// message naming the missing capability; none returns as if it had worked. An entry goes when
// its subsystem lands.
#include "culvert/culvert_coefficients.hpp"
#include "output/hdf_file.hpp"
#include "profile/profile.hpp"
#include "sediment/sediment.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/mod_hdf_output.hpp"
#include "structures/structure_services.hpp"

#include <string>

namespace {
[[noreturn]] void pending(const char* capability, const char* routine) {
    mwr_fatal({std::string("The ") + capability + " is not built yet: " + routine});
}
constexpr const char* CULVERTS = "culvert computation";
constexpr const char* SEDIMENT = "sediment computation";
constexpr const char* HDF5 = "HDF5 output";
} // namespace

void C_COEFF(ClvRecord&) {
    pending(CULVERTS, "C_COEFF");
}
void C_SC_PK(const ClvConnBlock&, ClvConnBlock&) {
    pending(CULVERTS, "C_SC_PK");
}

// The gate services of the culvert subsystem.
void WI_GATE(JobControl&, int, Fix1<GateGroup, GATE_GROUPS_MAX>&,
             Fix1<GateResult, GATE_GROUPS_MAX>&, Real, Real, Real, bool, Real&, Real&, int&, bool&,
             MSG_FLAGS&) {
    pending(CULVERTS, "WI_GATE");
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
// With the HDF5 output switch off there is no file to close.
void CLOSE_HDF() {
    if (!MOD_HDF_OUTPUT.on) return;
    pending(HDF5, "CLOSE_HDF");
}
