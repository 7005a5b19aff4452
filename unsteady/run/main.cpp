// The unsteady-flow program: the common entry with the unsteady program's variant of the window
// layer.
#include "profile/passes/engine_services.hpp"
#include "shell/kaj_win.hpp"
#include "unsteady/run/pavo_ui.hpp"

int main(int argc, char** argv) {
    install_engine_services();
    return WinMain(unsteady_variant(), argc, argv);
}
