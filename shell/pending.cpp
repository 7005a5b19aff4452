// Routines of subsystems that are not built yet. Each stops the run with a message naming the
// missing capability; an entry is removed when its subsystem provides the routine.
#include "shell/mod_writ.hpp"
#include "shell/model/xs_work.hpp"

void HYDPAR(Real /*WSEL*/, Real /*Q*/, XS_WORK& /*xs*/, XS_COMP& /*comp*/, XS_RESULT& /*res*/) {
    mwr_fatal({"Hydraulic properties of a cross section (HYDPAR) are not available in this build"});
}
