// Routines of subsystems that are not part of this build yet. Each stops the run with a fatal
// message naming the missing capability; none returns as if it had worked. An entry goes when
// its subsystem lands.
#include "profile/profile.hpp"
#include "sediment/sediment.hpp"
#include "shell/mod_writ.hpp"

#include <string>

namespace {
[[noreturn]] void pending(const char* capability, const char* routine) {
    mwr_fatal({std::string("The ") + capability + " is not built yet: " + routine});
}
constexpr const char* SEDIMENT = "sediment computation";
} // namespace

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
