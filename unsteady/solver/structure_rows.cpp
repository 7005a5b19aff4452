#include "unsteady/solver/structure_rows.hpp"

#include "shell/mod_writ.hpp"

#include <string>

namespace {
[[noreturn]] void not_built(const char* what) {
    mwr_fatal({"The unsteady network solver cannot yet assemble " + std::string(what) + ":",
               "this model needs a capability that is not built into this program"});
}
} // namespace

void RATING_CURVE_XSEC() {
    not_built("cross sections with a rating curve of their own");
}
void INTBC(int, Real, int) {
    not_built("internal boundary conditions (structures, pumps, connections)");
}
void STORAR(int) {
    not_built("storage areas");
}
