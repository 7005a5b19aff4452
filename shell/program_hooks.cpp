#include "shell/program_hooks.hpp"

#include "runtime/module_store.hpp"
#include "shell/mod_writ.hpp"

namespace PROGRAM_HOOKS {

namespace {
rt::ModuleStore<Hooks> hooks;

[[noreturn]] void not_installed() {
    mwr_fatal({"The program called a service of the computation that it did not install;",
               "it must call install_engine_services() before it reads a model"});
}
// Stands for any entry of the service table until the entry is installed.
template <class... Args> void missing(Args...) {
    not_installed();
}

Services installed;
} // namespace

Services::Services()
    : seintr(missing), seintr_r(missing), se_elmin(missing), i_xs_ch(missing), q_d_sta(missing),
      ice_get(missing), encr_se(missing), r_table_get(missing), o_ice(missing), profile(missing) {}

Services& services() {
    return installed;
}

Hooks& data() {
    return hooks;
}

} // namespace PROGRAM_HOOKS

// In a steady run the gate openings of the input stand: the hook changes nothing. A program
// that operates the gates in time installs its own version.
void UN_GATE_OPEN(int request, IwRecord& structure, int n_gate, Real& result) {
    if (PROGRAM_HOOKS::data().un_gate_open_iw)
        PROGRAM_HOOKS::data().un_gate_open_iw(request, structure, n_gate, result);
}
void UN_GATE_OPEN(int request, LwRecord& structure, int n_gate, Real& result) {
    if (PROGRAM_HOOKS::data().un_gate_open_lw)
        PROGRAM_HOOKS::data().un_gate_open_lw(request, structure, n_gate, result);
}
