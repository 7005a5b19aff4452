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
