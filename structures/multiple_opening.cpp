// The flow split of a multiple-opening node.
#include "shell/mod_writ.hpp"
#include "structures/opening_analysis.hpp"

Real I_MULT(JobControl&, RegimeRecords&, MSG_FLAGS&) {
    mwr_fatal({"The flow split of multiple openings is not built yet: I_MULT"});
}
