// Section computations that are not built yet. Each stops the run with a fatal message that
// names the missing capability; none returns as if it had worked. An entry goes when its
// computation lands.
#include "shell/mod_writ.hpp"
#include "xsection/flow_distribution.hpp"
#include "xsection/pier_debris.hpp"
#include "xsection/several_lines.hpp"

#include <string>

namespace {
[[noreturn]] void pending(const char* capability, const char* routine) {
    mwr_fatal({std::string("The ") + capability + " is not built yet: " + routine});
}
} // namespace

void Q_DISTRB(const XS_WORK&, XS_RESULT&) {
    pending("flow distribution across a section", "Q_DISTRB");
}
void P_DEBRIS(Real, const XS_WORK&, XS_WORK&) {
    pending("pier-debris computation", "P_DEBRIS");
}
