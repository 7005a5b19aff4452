// The geometry preprocessor: the common entry with the preprocessor's variant of the window
// layer.
#include "fendle/gezo_ui.hpp"
#include "profile/passes/engine_services.hpp"
#include "shell/kaj_win.hpp"

int main(int argc, char** argv) {
    install_engine_services();
    return WinMain(fendle_variant(), argc, argv);
}
