// The steady program: the common entry with the steady variant of the window layer.
#include "profile/passes/engine_services.hpp"
#include "shell/kaj_win.hpp"
#include "steady/steady_ui.hpp"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    install_engine_services();
    const int status = WinMain(steady_variant(), argc, argv);
    // WinMain has closed every file the run wrote; what the static destructors would still do
    // is give the model's stores back one by one (a few milliseconds of unmapping on a large
    // model), which the system does at once when the process ends.
    std::fflush(nullptr);
    std::_Exit(status);
}
