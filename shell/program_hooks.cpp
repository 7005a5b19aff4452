#include "shell/program_hooks.hpp"

namespace PROGRAM_HOOKS {

namespace {
Hooks hooks;
}

Hooks& data() {
    return hooks;
}

void reset() {
    hooks = Hooks{};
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
