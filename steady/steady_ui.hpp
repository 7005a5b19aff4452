// The steady program's variant of the window layer (class "KIROPROC", worker KIRO).
#pragma once

#include "shell/kaj_win.hpp"
#include "steady/steady_ui.hpp"

ProgramVariant steady_variant();
