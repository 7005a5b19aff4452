// The steady program: the common entry with the steady variant of the window layer.
#include "profile/passes/engine_services.hpp"
#include "shell/kaj_win.hpp"
#include "steady/steady_ui.hpp"

int main(int argc, char** argv) {
    install_engine_services();
    return WinMain(steady_variant(), argc, argv);
}
